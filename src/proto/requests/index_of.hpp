// index_of<Family, V>: the declaration index of variant V of a tagged family
// (Request, ToServer, FileRequest ...) as a constant, for dispatchers that
// switch on index(): `case index_of<Request, Ping>:`. Naming a type that is
// no variant of the family does not compile. Compile-time only.
#pragma once

#include <cstddef>
#include <type_traits>
#include <variant>

namespace qev::requests {

namespace detail {
template <class V, class... Ts>
consteval std::size_t index_in(const std::variant<Ts...>*) {
  constexpr bool same[] = {std::is_same_v<V, Ts>...};
  for (std::size_t i = 0; i < sizeof...(Ts); ++i) {
    if (same[i]) return i;
  }
  throw "not a variant of this family";  // fails the constant evaluation
}

template <class T, class... Us>
inline constexpr std::size_t count_of = (std::size_t{0} + ... + std::size_t{std::is_same_v<T, Us>});

template <class... Ts>
consteval bool each_once(const std::variant<Ts...>*) {
  return ((count_of<Ts, Ts...> == 1) && ...);
}
}  // namespace detail

template <class Family, class V>
inline constexpr std::size_t index_of =
    detail::index_in<V>(static_cast<const typename Family::variant*>(nullptr));

// Whether each variant of the family is a type of its own, so that every
// type names one declaration index.
template <class Family>
inline constexpr bool each_variant_once =
    detail::each_once(static_cast<const typename Family::variant*>(nullptr));

}  // namespace qev::requests
