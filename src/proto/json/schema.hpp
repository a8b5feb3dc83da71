// How a type declares its JSON shape. A record, a message body, a tagged
// enum or a unit enum states its names and fields here, once, as constexpr
// data; one reading engine (proto/json/read.hpp) reads every declared type in
// object and array form, straight from the text, from a buffered value or
// from a parsed document, with the exact error texts, and one writer
// (proto/json/writer.hpp) writes it from the same table. Nothing here runs at
// run time; declarations are constants and safe on any thread.
//
// ---------------------------------------------------------------------------
// How to declare a record or a message body
// ---------------------------------------------------------------------------
// A plain struct whose members are the fields, defaults as initialisers, and
// one static `schema` listing the fields in declaration order (that order is
// the array form and the written order):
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
// - json::tuple_struct("Tile", json::element<&Tile::a>(), ...)
//                                      array form only: "tuple struct Tile"
//
// The table is flat: one std::array of the fields' names and rules, with the
// members and codecs carried in its type. A table costs the compiler about
// as much as its lines, whatever its length.
//
// Presence, how a field is read (Required when left out):
//
//   presence          key absent     value null     array form ends before it
//   Required          error          refused        error
//   Optional          none           none           error (null keeps its place)
//   OptionalDefault   none           none           none
//   Default           initialiser    refused        initialiser
//
// Optional and OptionalDefault are for std::optional members only, and a
// std::optional member that is read must say which it is.
//
// Emission, how a field is written (always when left out):
//
//   always        the key is always written; an empty std::optional is null
//   omit_default  the key is left out when the value equals its default:
//                 none, an empty list or text, false, 0, the first enumerator,
//                 a fixed-length array of such values only
//   omit_initial  the key is left out when the value equals the member's
//                 initialiser (what a value-initialised record holds), for
//                 a member whose usual value is not zero (a multiplier of 3)
//
// A field may say both, presence first:
//   json::field<&TrackInfo::viewers>("viewers", json::Default, json::omit_default)
//
// Value types read and written by their C++ type: bool, std::uint8_t ...
// std::uint64_t, std::int32_t, std::int64_t, float (1e39 reads as +inf),
// double, std::string, std::vector<T>, std::pair<A, B>, std::array<T, N>,
// std::map<std::string, T>, declared records, tagged enums and unit enums. A
// codec, the second template argument of json::field, reads and writes a
// member another way; codecs.hpp holds them:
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
// A type may name its own reader with `using json_codec = MyReader;`, where
// MyReader has `template <class R> static bool read(R& reader, T& out);`
// (see TableRef for one that needs the whole value first).
//
// ---------------------------------------------------------------------------
// How to declare a tagged enum
// ---------------------------------------------------------------------------
// Each variant declares its own tag beside its fields; the enum is a struct
// deriving from OneOf (proto/one_of.hpp) of its variants in declaration order
// (so that index() is the declaration index) and names itself and its tag
// key:
//
//   namespace action {
//   struct Fold {
//     static constexpr auto schema = json::unit_variant("fold");
//   };
//   struct Raise {
//     std::uint64_t to = 0;
//     static constexpr auto schema = json::struct_variant("raise",
//         json::field<&Raise::to>("to"));
//   };
//   }  // namespace action
//   struct Action : OneOf<action::Fold, action::Check, action::Call,
//                                action::Raise, action::AllIn> {
//     using OneOf::OneOf;
//     static constexpr auto schema = json::tagged("Action", "do");
//   };
//
// - json::unit_variant("tag")          no fields: any object, or an empty
//                                      array, stands for it
// - json::struct_variant("tag", ...)   fields, as a record's; errors name it
//                                      "struct variant Action::Raise", the tag
//                                      in CamelCase
// - json::record("Bets", ...).tagged_as("baccarat")
//                                      a record standing as a variant (Bet's
//                                      "baccarat" is the record Bets): the
//                                      rest of the message is read as the
//                                      record, whose errors say "struct Bets"
// - json::catch_all()                  the last variant only: it takes every
//                                      tag that names no other (Request's
//                                      Unknown)
//
// The engine checks at compile time that every variant declares a tag, that
// no tag is given twice and that only the last variant catches all.
//
// ---------------------------------------------------------------------------
// How to declare a unit enum
// ---------------------------------------------------------------------------
// An enum class numbered from 0 in declaration order, and beside it (same
// namespace, found by argument-dependent lookup) each enumerator with its
// wire name; the names must stand in the enumerators' order, which the
// compiler checks:
//
//   enum class End : std::uint8_t { left, right };
//   constexpr auto wire_names(End) {
//     using enum End;
//     return json::names<End>({{left, "left"}, {right, "right"}});
//   }
//
// wire_names gives the names as a std::array in value order.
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
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qev::json {

enum class Presence : std::uint8_t { Required, Optional, OptionalDefault, Default };
inline constexpr Presence Required = Presence::Required;
inline constexpr Presence Optional = Presence::Optional;
inline constexpr Presence OptionalDefault = Presence::OptionalDefault;
inline constexpr Presence Default = Presence::Default;

enum class Emit : std::uint8_t { always, omit_default, omit_initial };
inline constexpr Emit always = Emit::always;
inline constexpr Emit omit_default = Emit::omit_default;
inline constexpr Emit omit_initial = Emit::omit_initial;

// Codecs; codecs.hpp defines them.
struct Auto {};  // read and write a member by its C++ type
struct Count;
struct Hex32;
struct StrictHex32;
struct Base64Url;
template <class Codec>
struct ListOf;
template <class First, class Second>
struct PairOf;

// What a table holds of each field: the same type for every field, so that
// a table is one flat array.
struct FieldInfo {
  std::string_view name;  // empty for a tuple struct's element
  Presence presence = Presence::Required;
  Emit emit = Emit::always;
};

// The type of one field: its member and codec. Only `info` is a value.
template <auto MemberPtr, class CodecT>
struct Field {
  static constexpr auto member = MemberPtr;
  using codec = CodecT;
  FieldInfo info;
};

template <auto MemberPtr, class CodecT = Auto>
constexpr Field<MemberPtr, CodecT> field(std::string_view name, Presence presence = Required,
                                         Emit emit = always) {
  return {{name, presence, emit}};
}
template <auto MemberPtr, class CodecT = Auto>
constexpr Field<MemberPtr, CodecT> field(std::string_view name, Emit emit) {
  return {{name, Required, emit}};
}

// A field of a tuple struct: by position only.
template <auto MemberPtr, class CodecT = Auto>
constexpr Field<MemberPtr, CodecT> element() {
  return {{}};
}

enum class Shape : std::uint8_t { Struct, TupleStruct, StructVariant, UnitVariant, CatchAll };

// The table of a record or of a variant of a tagged enum. `Fields` are the
// Field types in declaration order; `fields` holds their names and rules at
// the same places.
template <class... Fields>
struct Table {
  Shape shape = Shape::Struct;
  std::string_view name;  // a record's CamelCase name: "Rules"
  std::string_view tag;   // a variant's tag: "raise"; empty for a plain record
  std::array<FieldInfo, sizeof...(Fields)> fields{};

  static constexpr std::size_t size = sizeof...(Fields);

  // The same record standing as a variant of a tagged enum under `t`.
  constexpr Table tagged_as(std::string_view t) const {
    Table s = *this;
    s.tag = t;
    return s;
  }
};

template <class... Fields>
constexpr Table<Fields...> record(std::string_view name, Fields... fields) {
  return {Shape::Struct, name, {}, {fields.info...}};
}
template <class... Fields>
constexpr Table<Fields...> tuple_struct(std::string_view name, Fields... fields) {
  return {Shape::TupleStruct, name, {}, {fields.info...}};
}
template <class... Fields>
constexpr Table<Fields...> struct_variant(std::string_view tag, Fields... fields) {
  return {Shape::StructVariant, {}, tag, {fields.info...}};
}
constexpr Table<> unit_variant(std::string_view tag) { return {Shape::UnitVariant, {}, tag, {}}; }
constexpr Table<> catch_all() { return {Shape::CatchAll, {}, {}, {}}; }

// A type declared as a record with fields: a record, a tuple struct or a
// struct variant.
template <class T>
concept DeclaredRecord = requires { T::schema.fields; } && (T::schema.shape == Shape::Struct ||
                                                            T::schema.shape == Shape::TupleStruct ||
                                                            T::schema.shape == Shape::StructVariant);

// The declaration of a tagged enum: its CamelCase name for errors and the
// key that holds the tag. The tags come from its variants.
struct TaggedSchema {
  std::string_view name;  // "Request"
  std::string_view key;   // "op"
};

constexpr TaggedSchema tagged(std::string_view name, std::string_view key) { return {name, key}; }

template <class T>
concept TaggedType = std::same_as<std::remove_cvref_t<decltype(T::schema)>, TaggedSchema>;

// Whether two texts are equal: what finding a key, a tag or a name compares,
// mostly short texts that differ early, without a call to memcmp.
constexpr bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  if (!std::is_constant_evaluated() && n >= 8) {
    // Eight bytes at a time, the last eight overlapping those before: a
    // text of 8 to 16 bytes ("straight", "send_message") in two loads.
    auto word = [](const char* p) {
      std::uint64_t w;
      std::memcpy(&w, p, sizeof w);
      return w;
    };
    for (std::size_t k = 0; k + 8 < n; k += 8) {
      if (word(a.data() + k) != word(b.data() + k)) return false;
    }
    return word(a.data() + n - 8) == word(b.data() + n - 8);
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// The wire names of a unit enum in value order, from each enumerator paired
// with its name. Entries out of order, or a value missing, do not compile.
template <class E, std::size_t N>
consteval std::array<std::string_view, N> names(const std::pair<E, std::string_view> (&entries)[N]) {
  std::array<std::string_view, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    if (static_cast<std::size_t>(entries[k].first) != k) {
      throw "wire names stand in the enumerators' order, one for each";
    }
    out[k] = entries[k].second;
  }
  return out;
}

}  // namespace qev::json
