// Type traits shared by the JSON reader and writer.
#pragma once

#include <optional>
#include <type_traits>

namespace qev::json::detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace qev::json::detail
