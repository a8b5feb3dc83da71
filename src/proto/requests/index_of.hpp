// index_of<Family, V>: the declaration index of variant V of a tagged family
// (Request, ToServer, FileRequest ...) as a constant, for dispatchers that
// switch on index(): `case index_of<Request, Ping>:`. Naming a type that is
// no variant of the family does not compile. Compile-time only.
#pragma once

#include <cstddef>

#include "proto/one_of.hpp"

namespace qev::requests {

template <class Family, class V>
inline constexpr std::size_t index_of = Family::template index_of<V>;

namespace detail {
template <class... Ts>
consteval bool each_once(const OneOf<Ts...>*) {
  return (AlternativeOf<Ts, OneOf<Ts...>> && ...);
}
}  // namespace detail

// Whether each variant of the family is a type of its own, so that every
// type names one declaration index.
template <class Family>
inline constexpr bool each_variant_once = detail::each_once(static_cast<const Family*>(nullptr));

}  // namespace qev::requests
