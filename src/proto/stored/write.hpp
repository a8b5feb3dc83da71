// Writing stored records compact from their field tables (see
// proto/stored/codecs.hpp):
//
//   stored::write_json(w, v)  v as one JSON value: a record as an object of
//                             every field in table order (none is left out;
//                             an empty optional is null), a set of texts and
//                             a map in ascending key order, floats in the
//                             writer's shortest form (null when not finite),
//                             32-byte values as 64 lowercase hex digits, unit
//                             enums as their names
//   stored::to_json(v)        the same into a new string
//
// What these write, reading gives back equal, save a float that is not
// finite: it is written as null, which no float field takes.
//
// json::write finds write_json by argument-dependent lookup for any value of
// a type of this namespace (or a list of them), so an event carries a stored
// record in its stored form. For the same reason this namespace declares no
// free function named `write`: the JSON writer's own unqualified calls would
// find it too.
//
// Thread safety: pure functions of their arguments; a Writer is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "proto/encoding.hpp"
#include "proto/json/schema.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

namespace detail {

template <class T>
concept Declared = requires { T::schema.fields; };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

template <class C>
struct list_codec : std::false_type {};
template <class C>
struct list_codec<json::ListOf<C>> : std::true_type {
  using element = C;
};

template <class T>
void write_fields(json::Writer& w, const T& v);

template <class V>
void write_value(json::Writer& w, const V& v) {
  if constexpr (Declared<V>) {
    write_fields(w, v);
  } else if constexpr (std::is_same_v<V, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<V>) {
    w.integer(v);
  } else if constexpr (std::is_floating_point_v<V>) {
    w.number(v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    w.string(v);
  } else if constexpr (std::is_enum_v<V>) {
    w.string(wire_names(v)[static_cast<std::size_t>(v)]);
  } else if constexpr (is_optional<V>::value) {
    if (v) write_value(w, *v);
    else w.null();
  } else if constexpr (is_vector<V>::value || std::is_same_v<V, std::set<std::string>>) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if constexpr (is_map<V>::value) {
    using K = typename V::key_type;
    static_assert(std::is_same_v<K, std::string> || std::is_same_v<K, std::uint64_t>,
                  "a stored map is keyed by text or by a number written in decimal");
    w.begin_object();
    for (const auto& [key, value] : v) {
      if constexpr (std::is_same_v<K, std::string>) w.key(key);
      else w.key(std::to_string(key));
      write_value(w, value);
    }
    w.end_object();
  } else {
    static_assert(sizeof(V) == 0, "no stored form for this type");
  }
}

// Writes a field by the codec its table names.
template <class Codec, class V>
void write_as(json::Writer& w, const V& v) {
  if constexpr (std::is_same_v<Codec, json::Auto> || std::is_same_v<Codec, json::Count> ||
                std::is_same_v<Codec, TextSet> || std::is_same_v<Codec, NumberKeys>) {
    write_value(w, v);
  } else if constexpr (std::is_same_v<Codec, json::StrictHex32> || std::is_same_v<Codec, json::Hex32>) {
    w.string_with([&](std::string& out) { encoding::append_hex(out, v); });
  } else if constexpr (list_codec<Codec>::value) {
    w.begin_array();
    for (const auto& e : v) write_as<typename list_codec<Codec>::element>(w, e);
    w.end_array();
  } else {
    static_assert(sizeof(V) == 0, "no stored form for this codec");
  }
}

template <class T>
void write_fields(json::Writer& w, const T& v) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.name), write_as<typename std::remove_cvref_t<decltype(f)>::codec>(
                             w, v.*(std::remove_cvref_t<decltype(f)>::member))),
         ...);
      },
      T::schema.fields);
  w.end_object();
}

}  // namespace detail

template <class T>
void write_json(json::Writer& w, const T& v) {
  detail::write_value(w, v);
}

template <class T>
[[nodiscard]] std::string to_json(const T& v) {
  json::Writer w;
  detail::write_value(w, v);
  return std::move(w).take();
}

}  // namespace qev::stored
