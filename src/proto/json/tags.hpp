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
#include <cstddef>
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

  static consteval std::array<std::string_view, named> make() {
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
template <class E>
using VariantTags = detail::Tags<std::remove_reference_t<decltype(detail::as_one_of(std::declval<E&>()))>>;

}  // namespace qev::json
