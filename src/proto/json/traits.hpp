// Type traits shared by the JSON reader and writer.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

namespace qev::json::detail {

// Compile-time tests for std::optional, std::pair and std::array, where the primary template
// answers false and a partial specialization true; a const or reference type matches only the
// primary, so qualifiers must be stripped first.
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

}  // namespace qev::json::detail
