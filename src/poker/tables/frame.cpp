/*
 * Derives the round key, the bots' names, profiles, delays and bet sizes, and the credit entries
 * for the table rooms. The functions keep no state between calls. Chance comes in through the
 * stream or random source passed by the caller, and a draw advances it, so the order and number of
 * draws are part of the result.
 */
#include "poker/tables/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "proto/crypto.hpp"
#include "proto/unicode.hpp"

namespace qev::poker::tables {

// The list is taken by value, so sorting it leaves the caller's order alone.
Seed room_seed(std::string_view label, const Seed& server, std::vector<SeedEntry> seeds, std::uint64_t counter) {
  // Each entry is the seat byte and then the seed, so sorting the 33 bytes
  // is sorting by seat first.
  std::sort(seeds.begin(), seeds.end());
  crypto::Sha256 h;
  h.update(label).update(ByteView(server));
  for (const SeedEntry& e : seeds) {
    const std::uint8_t seat = e.first;
    h.update(ByteView(&seat, 1)).update(ByteView(e.second));
  }
  std::array<std::uint8_t, 8> round{};
  // Shifting fixes the byte order whatever the host's own: counter 258 gives 2, 1, 0, 0, 0, 0, 0,
  // 0.
  for (int i = 0; i < 8; ++i) round[i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return h.update(ByteView(round)).finish();
}

std::string table_name(std::string_view given) {
  std::u32string chars = unicode::decode(given);
  // Cut after decoding, so a character of several bytes is never split.
  if (chars.size() > 40) chars.resize(40);
  return unicode::encode(chars);
}

std::string bot_player(std::string_view word, std::string_view name) {
  std::string out = "bot:";
  out += word;
  out += ':';
  out += name;
  return out;
}

std::string draw_bot_name(std::span<const std::string_view> names, std::span<const std::string_view> taken,
                          OsRandom& random) {
  std::vector<std::string_view> free;
  for (std::string_view n : names)
    if (std::find(taken.begin(), taken.end(), n) == taken.end()) free.push_back(n);
  // Returns before the draw, since there would be no index to pick from an empty list.
  if (free.empty()) return std::string(kFallbackBotName);
  return std::string(free[random.below(static_cast<std::uint32_t>(free.size()))]);
}

const BotProfile& profile_for(std::string_view display_name) {
  const std::u32string chars = unicode::decode(display_name);
  // A name that starts with white space leaves end at 0 and looks up an empty word.
  std::size_t end = 0;
  while (end < chars.size() && !unicode::is_white_space(chars[end])) ++end;
  return bots::profile_named(unicode::encode(std::u32string_view(chars).substr(0, end)));
}

// The added half keeps 0 out, so wait_time can take the logarithm: a draw of 0 gives 0.0000005.
double uniform(FairStream& stream) { return (static_cast<double>(stream.below(1'000'000)) + 0.5) / 1'000'000.0; }

std::uint64_t clamp_ms(double t, std::uint64_t lo, std::uint64_t hi) {
  // Compared as doubles first: a think time far out of range must not
  // overflow the conversion.
  if (!(t > 0)) t = 0;
  // NaN is 0 by now too, because the negated test above catches it.
  const double whole = std::trunc(t);
  if (whole <= static_cast<double>(lo)) return lo;
  if (whole >= static_cast<double>(hi)) return hi;
  return static_cast<std::uint64_t>(whole);
}

std::uint64_t wait_time(FairStream& stream, double base, const BotProfile& profile, std::uint64_t lo,
                        std::uint64_t hi) {
  const double u1 = uniform(stream);
  const double u2 = uniform(stream);
  const double u3 = uniform(stream);
  const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  double t = base * profile.pace * std::exp(0.35 * z);
  // The fourth draw happens only on a long think. With a slow_chance of 0.1, u3 must exceed 0.95.
  if (u3 > 1.0 - profile.slow_chance() / 2.0) t += 1200.0 + 2200.0 * uniform(stream);
  return clamp_ms(t, lo, hi);
}

void credit(TickOutput& out, std::string_view name, std::uint64_t chips) {
  out.results.emplace_back(result::Cash{std::string(name), chips});
}

// Styles 1 and 3 use up one draw; the others leave the stream untouched.
std::uint64_t bet_factor(const SeatBase& seat, FairStream& stream) {
  static constexpr std::uint64_t kSmall[] = {1, 1, 2, 2, 3};
  static constexpr std::uint64_t kLarge[] = {5, 10, 10, 20, 25};
  switch (seat.profile->bet_style) {
    case 1: return kSmall[stream.below(5)];
    case 2: return seat.bet_mult;
    case 3: return kLarge[stream.below(5)];
    default: return 1;
  }
}

}  // namespace qev::poker::tables
