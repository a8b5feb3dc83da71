// How a type declares its JSON shape. A record, a message body, a tagged
// enum or a unit enum states its names and fields here, once, as constexpr
// data; one reading engine (proto/json/read.hpp) reads every declared type in
// object and array form, straight from the text, from a buffered value or
// from a parsed document, with the exact error texts. Nothing here runs at
// run time; declarations are constants and safe on any thread.
//
// ---------------------------------------------------------------------------
// How to declare a record or a message body
// ---------------------------------------------------------------------------
// A plain struct whose members are the fields, defaults as initialisers, and
// one static `schema` listing the fields in declaration order (that order is
// the array form):
//
//   struct Rules {
//     Variant variant{};                     // a unit enum, see below
//     Limit limit{};
//     std::uint64_t small_blind = 0, big_blind = 0;
//     std::uint64_t ante = 0;                // default: the initialiser
//     std::uint64_t seats = 0;
//     static constexpr auto schema = json::record("Rules",
//         json::field<&Rules::variant>("variant"),
//         json::field<&Rules::limit>("limit"),
//         json::field<&Rules::small_blind>("small_blind"),
//         json::field<&Rules::big_blind>("big_blind"),
//         json::field<&Rules::ante>("ante", json::Default),
//         json::field<&Rules::seats, json::Count>("seats"));
//   };
//
// - json::record("Name", ...)          errors say "struct Name"
// - json::struct_variant("Name", ...)  the body of a tagged-enum variant:
//                                      "struct variant <Enum>::Name" (the enum
//                                      supplies <Enum>); "Name" is the CamelCase
//                                      name whose snake_case is its tag
// - json::tuple_struct("Tile", json::element<&Tile::a>(), ...)
//                                      array form only: "tuple struct Tile"
//
// Presence, the second argument of json::field (Required when left out):
//
//   presence          key absent     value null     array form ends before it
//   Required          error          refused        error
//   Optional          none           none           error (null keeps its place)
//   OptionalDefault   none           none           none
//   Default           initialiser    refused        initialiser
//
// Optional and OptionalDefault are for std::optional members only, and a
// std::optional member must say which it is.
//
// Value types read by their C++ type: bool, std::uint8_t ... std::uint64_t,
// std::int32_t, std::int64_t, float (1e39 becomes +inf), double, std::string,
// std::vector<T>, std::pair<A, B>, std::array<T, N>, std::map<std::string, T>,
// declared records, tagged enums and unit enums. A codec, the second template
// argument of json::field, reads (and writes) a member another way; codecs.hpp
// holds them:
//
//   json::Count         a std::uint64_t that errors call "usize" (seats, sizes)
//   json::Hex32         std::array<std::uint8_t, 32> from 64 hex digits, as a
//                       request field ("+" and a digit is a pair too)
//   json::StrictHex32   the same from exactly 64 hex digits (stored records)
//   json::Base64Url     std::vector<std::uint8_t> from base64url text
//   json::ListOf<C>     a std::vector whose elements are read by codec C
//   json::PairOf<A, B>  a std::pair whose halves are read by codecs A and B
//
//   json::field<&Create::bots, json::ListOf<json::PairOf<json::Count, json::Auto>>>("bots")
//
// json::write (writer.hpp) writes a record declared here: every field in
// declaration order through its codec, unless the record also carries a
// write table of its own (`fields`).
//
// A type may name its own reader with `using json_codec = MyReader;`, where
// MyReader has `template <class R> static bool read(R& reader, T& out);`
// (see TableRef for one that needs the whole value first).
//
// ---------------------------------------------------------------------------
// How to declare a tagged enum
// ---------------------------------------------------------------------------
// A struct deriving from std::variant of its variants in declaration order,
// so that index() is the declaration index, with a schema naming the type,
// its tag key and the tag of each variant in the same order:
//
//   namespace action {
//   struct Fold {};                          // no schema: a unit variant
//   struct Raise {
//     std::uint64_t to = 0;
//     static constexpr auto schema = json::struct_variant("Raise",
//         json::field<&Raise::to>("to"));
//   };
//   }  // namespace action
//   struct Action : std::variant<action::Fold, action::Check, action::Call,
//                                action::Raise, action::AllIn> {
//     using variant::variant;
//     static constexpr auto schema = json::tagged("Action", "do",
//         "fold", "check", "call", "raise", "all_in");
//   };
//
// A variant whose alternative is a json::record (Bet's "baccarat" is the
// record Bets) reads the rest of the message as that record. An enum whose
// last alternative takes every unknown tag appends .with_catch_all() and
// lists one name fewer than it has alternatives (Request and Unknown).
// The engine checks at compile time that the counts agree and that each
// struct variant's tag is the snake_case of its name.
//
// ---------------------------------------------------------------------------
// How to declare a unit enum
// ---------------------------------------------------------------------------
// An enum class numbered from 0 in declaration order, its enumerators spelled
// as its wire names (a C++ keyword with a trailing underscore), and beside it
// (same namespace, found by argument-dependent lookup) its wire names in that
// order:
//
//   enum class End : std::uint8_t { left, right };
//   constexpr auto wire_names(End) { return json::names("left", "right"); }
//
// ---------------------------------------------------------------------------
// How a declared type is read (read.hpp)
// ---------------------------------------------------------------------------
//   json::read_text<T>(text)      straight from the text
//   json::read_text<T>(text, json::BodyErrors::unplaced)
//                                 the same, but when T is a tagged enum the
//                                 errors of its body carry no position (a file
//                                 stream's request); by default they carry the
//                                 place just after the message's text
//   json::read_buffered<T>(text)  parsed whole first, then read
//   json::read_document<T>(text)  parsed into a document with sorted keys
//   json::read(reader, out)       one value inside a reader of one's own
//   json::read_tagged(held, out)  a tagged enum by its schema, passing over
//                                 its own json_codec: what that codec calls
//                                 to keep the enum's reading in one .cpp
//                                 (requests/poker/held_codec.hpp)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace qev::json {

enum class Presence : std::uint8_t { Required, Optional, OptionalDefault, Default };
inline constexpr Presence Required = Presence::Required;
inline constexpr Presence Optional = Presence::Optional;
inline constexpr Presence OptionalDefault = Presence::OptionalDefault;
inline constexpr Presence Default = Presence::Default;

// Codecs; codecs.hpp defines them.
struct Auto {};  // read a member by its C++ type
struct Count;
struct Hex32;
struct StrictHex32;
struct Base64Url;
template <class Codec>
struct ListOf;
template <class First, class Second>
struct PairOf;

template <auto MemberPtr, class CodecT>
struct Field {
  static constexpr auto member = MemberPtr;
  using codec = CodecT;
  std::string_view name;
  Presence presence;
};

template <auto MemberPtr, class CodecT = Auto>
constexpr Field<MemberPtr, CodecT> field(std::string_view name, Presence presence = Required) {
  return {name, presence};
}

// A field of a tuple struct: by position only.
template <auto MemberPtr, class CodecT = Auto>
constexpr Field<MemberPtr, CodecT> element() {
  return {{}, Required};
}

enum class Shape : std::uint8_t { Struct, StructVariant, TupleStruct };

template <class... Fields>
struct RecordSchema {
  Shape shape;
  std::string_view name;
  std::tuple<Fields...> fields;
  static constexpr std::size_t size = sizeof...(Fields);
};

template <class... Fields>
constexpr RecordSchema<Fields...> record(std::string_view name, Fields... fields) {
  return {Shape::Struct, name, {fields...}};
}
template <class... Fields>
constexpr RecordSchema<Fields...> struct_variant(std::string_view name, Fields... fields) {
  return {Shape::StructVariant, name, {fields...}};
}
template <class... Fields>
constexpr RecordSchema<Fields...> tuple_struct(std::string_view name, Fields... fields) {
  return {Shape::TupleStruct, name, {fields...}};
}

// A type declared as a record: a json::record, struct_variant or tuple_struct
// schema.
template <class T>
concept DeclaredRecord = requires { T::schema.fields; T::schema.shape; };

template <std::size_t N>
struct TaggedSchema {
  std::string_view name;  // the CamelCase type name: "Request"
  std::string_view tag;   // the tag key: "op"
  std::array<std::string_view, N> names;
  bool catch_all = false;

  constexpr TaggedSchema with_catch_all() const {
    TaggedSchema s = *this;
    s.catch_all = true;
    return s;
  }
};

template <class... Names>
constexpr TaggedSchema<sizeof...(Names)> tagged(std::string_view name, std::string_view tag,
                                               Names... names) {
  return {name, tag, {std::string_view(names)...}, false};
}

template <class... Names>
constexpr std::array<std::string_view, sizeof...(Names)> names(Names... n) {
  return {std::string_view(n)...};
}

// Whether `snake` is `camel` written in snake_case: an underscore before
// each capital but the first, all in lower case ("E2eeKeys" → "e2ee_keys").
constexpr bool is_snake_case_of(std::string_view camel, std::string_view snake) {
  std::size_t j = 0;
  for (std::size_t i = 0; i < camel.size(); ++i) {
    char c = camel[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) {
        if (j >= snake.size() || snake[j] != '_') return false;
        ++j;
      }
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (j >= snake.size() || snake[j] != c) return false;
    ++j;
  }
  return j == snake.size();
}

}  // namespace qev::json
