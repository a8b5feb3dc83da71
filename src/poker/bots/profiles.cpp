/*
 * Looks personalities up by name with a comparison that folds only A to Z, so the locale has no
 * effect.
 */
#include "poker/bots/profiles.hpp"

namespace qev::poker::bots {
namespace {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The loop indexes b by a's length, so unequal sizes must leave first.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace

const BotProfile& profile_named(std::string_view word) {
  for (const BotProfile& p : BOT_PROFILES) {
    if (equal_ignoring_ascii_case(p.name, word)) return p;
  }
  return DEFAULT_PROFILE;
}

}  // namespace qev::poker::bots
