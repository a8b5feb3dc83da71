// The words of JSON reading errors: how a value that was met is described
// ("integer `5`", "string \"x\"", "floating point `1e20`"), how the expected
// type is named ("u8", "struct Rules", "struct variant Request::Login with
// 7 elements"), and the sentences built from them ("invalid type: ...,
// expected ...", "missing field `x`", ...).
//
// Everything here is a pure function of its arguments and may be called from
// any thread. These run only when a read fails, so they favour clarity over
// speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qev::json {

// Syntax errors of the JSON text, word for word.
namespace syntax {
inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneLeadingSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHexEscape = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";
}  // namespace syntax

// A JSON value as an error describes it. `text` views the caller's string and
// is only read while the error sentence is built.
struct Found {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Seq, Map };
  Kind kind = Kind::Null;
  bool flag = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text;

  static Found null() { return {}; }
  static Found boolean(bool b) { Found f; f.kind = Kind::Bool; f.flag = b; return f; }
  static Found unsigned_(std::uint64_t v) { Found f; f.kind = Kind::Unsigned; f.u = v; return f; }
  static Found signed_(std::int64_t v) { Found f; f.kind = Kind::Signed; f.i = v; return f; }
  static Found float_(double v) { Found f; f.kind = Kind::Float; f.f = v; return f; }
  static Found string(std::string_view s) { Found f; f.kind = Kind::String; f.text = s; return f; }
  static Found seq() { Found f; f.kind = Kind::Seq; return f; }
  static Found map() { Found f; f.kind = Kind::Map; return f; }

  // "null", "boolean `true`", "integer `-7`", "floating point `1.5`",
  // "string \"a\\\"b\"", "sequence", "map".
  std::string describe() const;
};

// What a reader expected, in the words of an error ("expected <text>").
struct Expected {
  enum class Form : std::uint8_t {
    Text,              // name as is: "u8", "a string", "variant identifier"
    Struct,            // "struct <name>"
    StructVariant,     // "struct variant <owner>::<Name>", the tag `name` in CamelCase
    TupleStruct,       // "tuple struct <name>"
    InternallyTagged,  // "internally tagged enum <name>"
    AdjacentlyTagged,  // "adjacently tagged enum <name>"
    ArrayOfLength,     // "an array of length <n>"
    VariantIndex,      // "variant index 0 <= i < <n>"
    InSequence,        // "<n> elements in sequence" ("1 element in sequence")
  };
  Form form = Form::Text;
  std::string_view name;
  std::string_view owner;
  std::size_t n = 0;

  static constexpr Expected text(std::string_view t) { return {Form::Text, t, {}, 0}; }

  std::string describe() const;
  // The description of an array form that ended too soon: describe() then
  // " with <fields> elements" (" with 1 element").
  std::string with_length(std::size_t fields) const;
};

std::string invalid_type(const Found& found, const Expected& expected);
std::string invalid_value(const Found& found, const Expected& expected);
// "invalid length <n>, expected <expected>".
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `<name>`, expected `a`" / "`a` or `b`" / "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);

// The shortest decimal text that reads back as the same double, laid out as
// the error texts show floats: "1.0", "-0.0", "0.001", "1e20",
// "1.8446744073709552e19". REQUIRES: v is finite.
std::string float_text(double v);

// The text in double quotes in debug form: \" \\ \t \r \n \0 escaped, other
// control, format, unassigned and separator characters and combining marks
// as \u{hex}. REQUIRES: s is valid UTF-8.
std::string debug_quoted(std::string_view s);

}  // namespace qev::json
