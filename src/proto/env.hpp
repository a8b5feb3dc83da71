// Environment switches. Variables are looked up as "QEV_" + name and, when
// that is not set, as the former "VORNE_" + name. `AB` is a comma list of
// switches that each change or turn off one behaviour ("all" turns on every
// one); `CC` picks the congestion controller.
//
// The switch list and the congestion choice are process-wide values, each
// computed at its first use and kept for the life of the process (a later
// change of the environment has no effect); concurrent first users wait for
// the one computation. Everything else here is a pure function, and every
// reader has a form that takes the values to parse, so nothing needs the
// real environment to be tested.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qev::env {

// Finds the raw value of one environment variable by its full name.
using Lookup = std::function<std::optional<std::string>(std::string_view full_name)>;

// The process environment.
std::optional<std::string> process_lookup(std::string_view full_name);

// "QEV_" + name if set to valid UTF-8 (returned as is: untrimmed, and an
// empty value counts as set), else "VORNE_" + name under the same rule,
// else nothing.
std::optional<std::string> var(std::string_view name, const Lookup& lookup);
std::optional<std::string> var(std::string_view name);

// The switches of an `AB` value: split at commas, each piece trimmed of
// Unicode white space, empty pieces dropped, order and case kept.
std::vector<std::string> parse_switches(std::optional<std::string_view> ab);
// True when `list` holds `name` or "all" (exact, case-sensitive).
bool switch_on(std::span<const std::string> list, std::string_view name);

// The process-wide switch list from `AB`, built at first use.
const std::vector<std::string>& switches();
// Whether switch `name` ("fair", "dgram", "feedback", "shed") is on.
bool trial_enabled(std::string_view name);

enum class CongestionControl {
  bbr,    // the default, initial window 240,000 bytes
  cubic,  // initial window 12,000 bytes
};

// Cubic when the value is exactly "cubic" ignoring ASCII case; BBR for
// anything else and when unset.
CongestionControl parse_congestion(std::optional<std::string_view> cc);
// The process-wide choice from `CC`, made at first use.
CongestionControl congestion_control();
inline bool use_bbr() { return congestion_control() == CongestionControl::bbr; }

inline constexpr std::uint64_t kDefaultMaxConnections = 4000;

// An unsigned decimal number with at most one leading "+"; the default when
// unset, empty, signed negative, not all digits or beyond 64 bits.
std::uint64_t parse_max_connections(std::optional<std::string_view> value);
// `MAX_CONNECTIONS`, read anew at every call.
std::uint64_t max_connections();

}  // namespace qev::env
