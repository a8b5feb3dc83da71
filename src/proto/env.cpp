/*
 * Reads configuration from environment variables and turns each raw value into a typed setting.
 * Every read goes through var(), which tries the two prefixes in turn. The parse functions then
 * work on an optional view, so an unset variable and a malformed value both end in a usable
 * default and nothing reports an error. The switch list and the congestion choice sit in
 * function-local statics, while the connection limit is parsed again on each call.
 */
#include "proto/env.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "proto/unicode.hpp"

namespace qev::env {

std::optional<std::string> process_lookup(std::string_view full_name) {
  // getenv needs a terminating NUL, which a string_view does not promise, hence the copy.
  const std::string name(full_name);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> var(std::string_view name, const Lookup& lookup) {
  for (std::string_view prefix : {"QEV_", "VORNE_"}) {
    std::string full(prefix);
    full.append(name);
    auto value = lookup(full);
    // A value that is not valid UTF-8 counts as unset, so a malformed QEV_CC still lets VORNE_CC
    // answer.
    if (value && unicode::valid_utf8(*value)) return value;
  }
  return std::nullopt;
}

std::optional<std::string> var(std::string_view name) { return var(name, process_lookup); }

std::vector<std::string> parse_switches(std::optional<std::string_view> ab) {
  std::vector<std::string> list;
  if (!ab) return list;
  std::string_view rest = *ab;
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma, substr(0, npos) takes the whole rest, so the last piece is handled before
    // the break: "a, ,b" gives "a" and "b".
    const std::string_view piece = unicode::trim(rest.substr(0, comma));
    if (!piece.empty()) list.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return list;
}

bool switch_on(std::span<const std::string> list, std::string_view name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& s) { return s == name || s == "all"; });
}

const std::vector<std::string>& switches() {
  static const std::vector<std::string> list = [] {
    const auto ab = var("AB");
    // The view points into `ab`, which outlives the call; the returned list holds its own copies.
    return parse_switches(ab ? std::optional<std::string_view>(*ab) : std::nullopt);
  }();
  return list;
}

bool trial_enabled(std::string_view name) { return switch_on(switches(), name); }

CongestionControl parse_congestion(std::optional<std::string_view> cc) {
  // The length test keeps the five index reads below in range.
  if (!cc || cc->size() != 5) return CongestionControl::bbr;
  constexpr std::string_view kCubic = "cubic";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = (*cc)[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kCubic[i]) return CongestionControl::bbr;
  }
  return CongestionControl::cubic;
}

CongestionControl congestion_control() {
  static const CongestionControl choice = [] {
    const auto cc = var("CC");
    return parse_congestion(cc ? std::optional<std::string_view>(*cc) : std::nullopt);
  }();
  return choice;
}

std::uint64_t parse_max_connections(std::optional<std::string_view> value) {
  if (!value) return kDefaultMaxConnections;
  std::string_view digits = *value;
  // from_chars accepts no plus sign. "+12" becomes 12, while "++1" still fails the digit test.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return kDefaultMaxConnections;
  }
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // A digit string above 64 bits sets ec and gives the default; "0" parses and is returned as 0.
  if (ec != std::errc() || end != digits.data() + digits.size()) return kDefaultMaxConnections;
  return n;
}

std::uint64_t max_connections() {
  const auto value = var("MAX_CONNECTIONS");
  return parse_max_connections(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

}  // namespace qev::env
