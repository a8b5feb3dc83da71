// Plain decimal numbers as settings and the environment hold them: an
// optional "+" (or "-" for a signed type), then one or more ASCII digits and
// nothing else; no spaces, no other signs, and the value must fit the type.
//
// Thread safety: pure functions.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace qev::hub {

template <std::integral T>
std::optional<T> parse_decimal(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // from_chars reads a "-" for signed types; after a "+" it is a second sign.
  if (text.empty() || (text.front() == '-' && (plus || std::unsigned_integral<T>))) return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qev::hub
