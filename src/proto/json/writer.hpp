// json::Writer: the compact JSON writer of everything the server sends or
// stores as JSON text (frames, events, records). It appends to one growing
// std::string: no whitespace, keys in the order the caller gives them,
// integers in decimal, floats in their shortest round-trip form (a float that
// is not finite as null), strings escaped as JSON needs and otherwise raw UTF-8.
//
// Above the Writer sits the one generic `json::write`, which writes any
// type declared with proto/json/schema.hpp from its table: every field in
// table order, left out where its emission rule says. See "How a value is
// written" below.
//
// Thread safety: a Writer is a plain value; use one per thread. The free
// functions are pure.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "proto/json/schema.hpp"
#include "proto/json/traits.hpp"
#include "proto/one_of.hpp"

namespace qev::json {

// Appends `text` as a JSON string: `"` and `\` escaped, \b \f \n \r \t by
// name, other bytes below 0x20 as \u00xx (lowercase hex), every other byte as is.
void append_string(std::string& out, std::string_view text);

// Appends the shortest decimal text that reads back to the same value, in the
// form the protocol uses everywhere: plain decimal for 1e-5 <= |v| < 1e16 with
// whole numbers keeping ".0" ("1.0", "0.5", "-0.0", "1000.0"), otherwise a
// mantissa and an exponent without "+" or leading zeros ("1e20", "1e-7",
// "1.8446744073709552e19"). The float overload uses the shortest digits of the
// 32-bit value (0.1f is "0.1"). A value that is not finite appends "null".
void append_float(std::string& out, double v);
void append_float(std::string& out, float v);

// Pre-encoded JSON written as it stands, e.g. a message another module wrote.
// REQUIRES: `text` holds exactly one valid compact JSON value.
struct Raw {
  std::string text;
  bool operator==(const Raw&) const = default;
};

class Writer {
 public:
  Writer() { out_.reserve(128); }
  // Appends after whatever `buffer` already holds (say, a frame's length
  // prefix that is filled in once the body is written).
  explicit Writer(std::string buffer) : out_(std::move(buffer)) {}

  const std::string& text() const { return out_; }
  std::string take() && { return std::move(out_); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Starts the next member of the open object: a comma when a member came
  // before, then the key and a colon. The member's value must follow.
  void key(std::string_view name) {
    separate();
    append_string(out_, name);
    out_.push_back(':');
    need_comma_ = false;
  }
  // The same with the key's text already made: a comma, the quoted key and
  // its colon (",\"name\":"), as the writer of declared records keeps them;
  // the comma is written only where one is needed.
  void key_text(std::string_view comma_key_colon) {
    out_.append(need_comma_ ? comma_key_colon : comma_key_colon.substr(1));
    need_comma_ = false;
  }

  void null() { scalar(",null"); }
  void boolean(bool v) { scalar(v ? ",true" : ",false"); }
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  void integer(I v) {
    char buf[24] = {','};
    auto end = std::to_chars(buf + 1, buf + sizeof buf, v).ptr;
    scalar(std::string_view(buf, static_cast<std::size_t>(end - buf)));
  }
  void number(double v) { separate(); append_float(out_, v); need_comma_ = true; }
  void number(float v) { separate(); append_float(out_, v); need_comma_ = true; }
  void string(std::string_view v) { separate(); append_string(out_, v); need_comma_ = true; }
  void raw(std::string_view json) {
    separate();
    out_.append(json);
    need_comma_ = true;
  }
  // Writes a string whose characters `fill(std::string&)` appends straight
  // into the buffer, without a copy. REQUIRES: `fill` appends only characters
  // that JSON needs no escape for (base64url or hex digits, say).
  template <class Fill>
  void string_with(Fill&& fill) {
    separate();
    out_.push_back('"');
    fill(out_);
    out_.push_back('"');
    need_comma_ = true;
  }

 private:
  void separate() {
    if (need_comma_) out_.push_back(',');
  }
  void open(char c) {
    separate();
    out_.push_back(c);
    need_comma_ = false;
  }
  void close(char c) {
    out_.push_back(c);
    need_comma_ = true;
  }
  // REQUIRES: `text` is a comma and then the value.
  void scalar(std::string_view text) {
    out_.append(need_comma_ ? text : text.substr(1));
    need_comma_ = true;
  }

  std::string out_;
  // True once a value stands in the open array or object, so the next
  // value or key needs a comma before it.
  bool need_comma_ = false;
};

// ---------------------------------------------------------------------------
// How a value is written
//
//   any T with `write_json(Writer&, const T&)` found by ADL: that function
//                                           (checked first)
//   bool, integers, f32, f64, strings, Raw   as JSON scalars (Raw as is)
//   std::optional<T>                        null, or T
//   std::vector<T>, std::span<const T>       an array of T
//   std::set<T>                             an array, in the set's (ascending)
//                                           order
//   std::pair<A, B>                         a two-element array
//   std::array<T, N>                        an array of N
//   std::map<std::string, V>                an object, keys in ascending byte
//                                           order
//   std::map<std::uint64_t, V>              an object, keys in decimal, in
//                                           ascending number order
//   an enum E with `wire_names(E)` by ADL   its name as a string
//                                           (REQUIRES: the value is one of them)
//   a declared record                       an object, fields in table order,
//                                           each through its codec and by its
//                                           emission rule (an empty
//                                           std::optional written is null);
//                                           an array for a tuple struct
//   a tagged enum                           an object: the tag key and the
//                                           variant's tag first, then the
//                                           variant's fields as a record's
//
// What a record whose fields are all written `always` writes, reading gives
// back equal (a float that is not finite is written as null, which no float
// field takes).
// ---------------------------------------------------------------------------

template <class T>
void write(Writer& w, const T& v);

// Writes `v` through `Codec`: json::Auto writes it by its type.
template <class Codec, class V>
void write_as(Writer& w, const V& v) {
  if constexpr (std::same_as<Codec, Auto>) {
    json::write(w, v);
  } else {
    Codec::write(w, v);
  }
}

namespace detail {

template <class T>
struct is_list : std::false_type {};
template <class T, class A>
struct is_list<std::vector<T, A>> : std::true_type {};
template <class T, std::size_t N>
struct is_list<std::span<T, N>> : std::true_type {};
template <class T, class C, class A>
struct is_list<std::set<T, C, A>> : std::true_type {};

template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

template <class T>
bool is_default(const T& v) {
  if constexpr (is_optional<T>::value) return !v.has_value();
  else if constexpr (is_std_array<T>::value) return v == T{};  // every element its default
  else if constexpr (requires { v.empty(); }) return v.empty();
  else return v == T{};
}

// An optional member is null when none; a codec applies to the value held,
// as when the member is read.
template <class F, class V>
void write_value(Writer& w, const V& value) {
  if constexpr (is_optional<V>::value) {
    if (value) write_as<typename F::codec>(w, *value);
    else w.null();
  } else {
    write_as<typename F::codec>(w, value);
  }
}

// The text `,"name":` of field I of T, made once at compile time; a declared
// name that would need an escape does not compile.
template <class T, std::size_t I>
inline constexpr auto kKeyText = [] {
  constexpr std::string_view name = T::schema.fields[I].name;
  std::array<char, name.size() + 4> out{};
  out[0] = ',';
  out[1] = '"';
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = name[k];
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') throw "a declared key needs no escape";
    out[k + 2] = c;
  }
  out[name.size() + 2] = '"';
  out[name.size() + 3] = ':';
  return out;
}();

template <bool Keyed, class F, std::size_t I, class T>
void write_field(Writer& w, const T& record) {
  constexpr FieldInfo info = T::schema.fields[I];
  const auto& value = record.*F::member;
  if constexpr (info.emit == Emit::omit_default) {
    if (is_default(value)) return;
  } else if constexpr (info.emit == Emit::omit_initial) {
    static const T initial{};
    if (value == initial.*F::member) return;
  }
  if constexpr (Keyed) w.key_text(std::string_view(kKeyText<T, I>.data(), kKeyText<T, I>.size()));
  write_value<F>(w, value);
}

template <bool Keyed, class T, class... F, std::size_t... I>
void write_fields([[maybe_unused]] Writer& w, [[maybe_unused]] const T& v, const Table<F...>&,
                  std::index_sequence<I...>) {
  (write_field<Keyed, F, I>(w, v), ...);
}

template <class T>
void write_record(Writer& w, const T& v) {
  constexpr bool keyed = T::schema.shape != Shape::TupleStruct;
  if constexpr (keyed) w.begin_object();
  else w.begin_array();
  write_fields<keyed>(w, v, T::schema, std::make_index_sequence<T::schema.size>{});
  if constexpr (keyed) w.end_object();
  else w.end_array();
}

}  // namespace detail

// Writes one variant of a tagged enum as an object: `key` and the variant's
// tag first, then its fields by its table. What a hand-written writer of an
// enum calls for the variants that need no hand (see write_tagged).
template <class A>
void write_variant(Writer& w, std::string_view key, const A& alt) {
  static_assert(A::schema.shape != Shape::TupleStruct && A::schema.shape != Shape::CatchAll,
                "a variant written has a tag and, if any, named fields");
  w.begin_object();
  w.key(key);
  w.string(A::schema.tag);
  detail::write_fields<true>(w, alt, A::schema, std::make_index_sequence<A::schema.size>{});
  w.end_object();
}

// Writes a tagged enum by its schema, passing over any write_json it names: what
// that write_json calls to keep the writing of a large enum in one .cpp. The
// enum is a OneOf or a std::variant whose variants declare their tags.
template <class E>
void write_tagged(Writer& w, const E& v) {
  visit([&w](const auto& alt) { write_variant(w, E::schema.key, alt); }, v);
}

namespace detail {

template <class M>
void write_map(Writer& w, const M& v) {
  using K = typename M::key_type;
  static_assert(std::same_as<K, std::string> || std::same_as<K, std::uint64_t>,
                "a map is keyed by text or by a number written in decimal");
  w.begin_object();
  for (const auto& [key, value] : v) {
    if constexpr (std::same_as<K, std::string>) {
      w.key(key);
    } else {
      char buf[24];
      auto end = std::to_chars(buf, buf + sizeof buf, key).ptr;
      w.key(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    }
    json::write(w, value);
  }
  w.end_object();
}

}  // namespace detail

template <class T>
void write(Writer& w, const T& v) {
  if constexpr (requires { write_json(w, v); }) {
    write_json(w, v);
  } else if constexpr (std::same_as<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::integral<T>) {
    w.integer(v);
  } else if constexpr (std::floating_point<T>) {
    w.number(v);
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    w.string(v);
  } else if constexpr (std::same_as<T, Raw>) {
    w.raw(v.text);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v) json::write(w, *v);
    else w.null();
  } else if constexpr (detail::is_list<T>::value || detail::is_std_array<T>::value) {
    w.begin_array();
    for (const auto& e : v) json::write(w, e);
    w.end_array();
  } else if constexpr (detail::is_pair<T>::value) {
    w.begin_array();
    json::write(w, v.first);
    json::write(w, v.second);
    w.end_array();
  } else if constexpr (detail::is_map<T>::value) {
    detail::write_map(w, v);
  } else if constexpr (std::is_enum_v<T>) {
    w.string(wire_names(v)[static_cast<std::size_t>(v)]);
  } else if constexpr (TaggedType<T>) {
    write_tagged(w, v);
  } else if constexpr (DeclaredRecord<T>) {
    detail::write_record(w, v);
  } else {
    static_assert(sizeof(T) == 0, "no JSON writer for this type");
  }
}

// The compact JSON text of one value.
template <class T>
std::string to_json(const T& v) {
  Writer w;
  write(w, v);
  return std::move(w).take();
}

}  // namespace qev::json
