// VariantTags<E>: the tags of a tagged enum's variants in declaration order,
// gathered at compile time from the variants' own declarations
// (proto/json/schema.hpp). A catch-all variant has no tag of its own and is
// counted apart; the compiler refuses a variant without a tag, a tag given
// twice and a catch-all that is not last.
//
//   json::VariantTags<Action>::names[3] == "raise"
//
// Compile-time only.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"

namespace qev::json {

namespace detail {

template <class V>
struct Tags;
template <class... A>
struct Tags<OneOf<A...>> {
  static constexpr std::size_t count = sizeof...(A);
  static constexpr bool catch_all = ((A::schema.shape == Shape::CatchAll) || ...);
  static constexpr std::size_t named = count - (catch_all ? 1 : 0);

  static constexpr std::array<std::string_view, named> make() {
    constexpr std::array<Shape, count> shapes{A::schema.shape...};
    constexpr std::array<std::string_view, count> tags{A::schema.tag...};
    std::array<std::string_view, named> out{};
    for (std::size_t k = 0; k < count; ++k) {
      if (shapes[k] == Shape::CatchAll) {
        if (k + 1 != count) throw "only the last variant of a tagged enum may catch all";
        continue;
      }
      if (tags[k].empty()) throw "every variant of a tagged enum declares its tag";
      for (std::size_t j = 0; j < k; ++j) {
        if (tags[j] == tags[k]) throw "a tag names one variant only";
      }
      out[k] = tags[k];
    }
    return out;
  }
  static constexpr std::array<std::string_view, named> names = make();

  // An open-addressing hash table over `names`, so that finding a tag takes
  // one hash and about one comparison whatever the number of variants.
  static constexpr std::size_t slots = std::bit_ceil(2 * named + 1);
  // Tags differ in their length or at their ends ("bj_watch", "rl_watch",
  // "tourney_unwatch"): those four bytes and the length, mixed by one multiply.
  static constexpr std::uint32_t hash(std::string_view s) {
    const std::size_t n = s.size();
    auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
    const std::uint32_t ends = n == 0 ? 0 : at(0) | at(n > 1 ? 1 : 0) << 8 | at(n - 1) << 16 | at(n > 1 ? n - 2 : 0) << 24;
    return ((ends ^ static_cast<std::uint32_t>(n)) * 0x9E3779B1u) >> 16;
  }
  static constexpr std::array<std::uint8_t, slots> make_table() {
    static_assert(named < 255, "a tagged enum has fewer than 255 tags");
    std::array<std::uint8_t, slots> table{};
    for (std::size_t k = 0; k < named; ++k) {
      std::size_t slot = hash(names[k]) & (slots - 1);
      while (table[slot] != 0) slot = (slot + 1) & (slots - 1);
      table[slot] = static_cast<std::uint8_t>(k + 1);
    }
    return table;
  }
  static constexpr std::array<std::uint8_t, slots> table = make_table();

  // The index of the variant tagged `name`, or `named` when none is.
  static constexpr std::size_t find(std::string_view name) {
    for (std::size_t slot = hash(name) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      const std::size_t entry = table[slot];
      if (entry == 0) return named;
      if (same_text(names[entry - 1], name)) return entry - 1;
    }
  }
};

template <class... Ts>
OneOf<Ts...>& as_one_of(OneOf<Ts...>&);  // only named, never called

}  // namespace detail

// The tags of E, a tagged enum (a type derived from OneOf with a
// json::tagged schema):
//   count      the number of variants
//   catch_all  whether the last variant takes every other tag
//   named      the number of variants with a tag: count, or count - 1
//   names      their tags, in declaration order
//   find(tag)  the index of the variant with that tag, or `named` when none
template <class E>
using VariantTags = detail::Tags<std::remove_reference_t<decltype(detail::as_one_of(std::declval<E&>()))>>;

}  // namespace qev::json
