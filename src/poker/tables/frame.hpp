// The shape the five casino table rooms share: a fixed row of seats that
// members and bots take, the watchers who get the room's views, the stage
// clock, the committed server seed, the round seed that mixes it with the
// players' seeds, the bots' names, profiles and waiting times, and the checks
// and texts of sitting down and of adding and removing a bot. Each room
// (bjroom, domroom, crapsroom, rlroom, bacroom) adds its stakes and its round.
//
// A room is plain state: it reads no clock and takes no lock. The caller
// holds the casino's state lock across every call, passes the time in
// milliseconds and the random source, moves the chips and sends the messages
// that a call returns.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <climits>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "poker/bots/profiles.hpp"
#include "poker/casino/check.hpp"
#include "poker/fair.hpp"
#include "poker/msg/rooms.hpp"
#include "poker/os_random.hpp"
#include "poker/room/output.hpp"

namespace qev::poker::tables {

using casino::Check;

// A value, or the refusal that a member is sent unchanged; a refused call
// has changed nothing.
template <class T>
using Answer = Result<T, std::string>;

// Refusals every room gives.
inline constexpr std::string_view kSittingAlready = "you're sitting here already";
inline constexpr std::string_view kNoSuchSeat = "there's no such seat";
inline constexpr std::string_view kSeatTaken = "that seat's taken";
inline constexpr std::string_view kSitFirst = "sit down first";
inline constexpr std::string_view kNoBot = "there's no bot in that seat";
// A seat whose player is still in the round being played, whether or not
// anyone sits in it now.
inline constexpr std::string_view kSeatInPlay = "that seat's in the hand being played: after it";

// The stage clock. Rooms whose round is one draw never stand in `round`;
// each room numbers its stages for the wire.
enum class Stage : std::uint8_t { idle, betting, round, results };

// What a table shows of a member's profile; bots show level 12 and nothing
// else.
struct SeatLook {
  std::uint32_t level = 0;
  std::string card_back{};
  std::string frame{};
  bool operator==(const SeatLook&) const = default;
};

inline constexpr std::uint32_t kBotLevel = 12;

// The part of an occupied seat that every room keeps; the rooms' seats add
// their stakes.
struct SeatBase {
  std::string player{};  // a member id, or "bot:" + game word + ":" + the bot's name
  std::string name{};    // the name shown
  SeatLook look{};
  const BotProfile* profile = &DEFAULT_PROFILE;
  bool bot = false;
  std::uint64_t bet_at = 0;    // a bot's next betting time (ms)
  std::uint64_t bet_mult = 1;  // progression factor of bet style 2: 1, 2, 4 or 8
  std::uint32_t idle_rounds = 0;
  bool has_seed = false;
  Seed seed{};
};

// One player of a dealt round: paid by name at its end, even after leaving.
struct Participant {
  std::string name{};
  std::uint8_t seat = 0;
  bool bot = false;
};

// A human bettor's (seat, seed) as it went into a round, and as the round's
// reveal shows it.
using SeedEntry = std::pair<std::uint8_t, Seed>;

// SHA-256(label || server || each (seat || seed) ascending by seat ||
// counter as 8 bytes LE): the key of a round's fair stream. Anyone can check
// a round from its reveal.
Seed room_seed(std::string_view label, const Seed& server, std::vector<SeedEntry> seeds, std::uint64_t counter);

// The first 40 characters (Unicode scalar values) of a given table name.
std::string table_name(std::string_view given);

// The names offered to bots at the blackjack, craps, roulette and baccarat
// tables, and at the domino tables, in draw order.
inline constexpr std::array<std::string_view, 14> kBotNames = {
    "Ace", "Blaze", "Cinder", "Dusk", "Ember", "Flint", "Gale", "Ivy", "Lux", "Moss", "Nova", "Sage", "Tarn", "Wren"};
inline constexpr std::array<std::string_view, 14> kDominoBotNames = {
    "Yoandri", "Mayelín", "Osniel",  "Yuneisy", "Papito", "Tía Cuca", "El Profe",
    "Chucho",  "Marlenis", "Rigo",   "Tata",    "Yunior", "Lázaro",   "Caridad"};

// "Bot": a bot's name when every name of its list is taken at the table.
inline constexpr std::string_view kFallbackBotName = "Bot";

// "bot:" + game word + ":" + the bot's name.
std::string bot_player(std::string_view word, std::string_view name);

// One of `names` that `taken` does not hold, drawn with below(number of
// free names); "Bot" without a draw when none is free.
std::string draw_bot_name(std::span<const std::string_view> names, std::span<const std::string_view> taken,
                          OsRandom& random);

// The profile of a bot's display name: its first word (up to the first white
// space) against the profile names, ignoring ASCII case.
const BotProfile& profile_for(std::string_view display_name);

// A uniform number strictly inside 0..1 from a bots' stream:
// (below(1,000,000) + 0.5) / 1,000,000.
double uniform(FairStream& stream);

// t cut to whole milliseconds (a negative value counts 0), then kept within
// lo..hi.
std::uint64_t clamp_ms(double t, std::uint64_t lo, std::uint64_t hi);

// The craps, roulette and baccarat bots' waiting time: base × pace ×
// e^(0.35 z) for a standard normal z from two draws, a long think of
// 1200 + 2200 u on a third draw above 1 − slow_chance / 2, kept within lo..hi.
std::uint64_t wait_time(FairStream& stream, double base, const BotProfile& profile, std::uint64_t lo,
                        std::uint64_t hi);

// next − now as a signed change of the chips on a table, kept within the
// range of a signed 64-bit number.
inline std::int64_t signed_change(std::uint64_t next, std::uint64_t now) {
  constexpr std::uint64_t kMost = static_cast<std::uint64_t>(INT64_MAX);
  if (next >= now) return static_cast<std::int64_t>(std::min(next - now, kMost));
  return -static_cast<std::int64_t>(std::min(now - next, kMost));
}

// How many times the least a craps, roulette or baccarat bot stakes, by its
// bet style: 1; one of 1, 1, 2, 2, 3; its progression multiplier; one of 5,
// 10, 10, 20, 25. The picks are below(5) draws of the bots' stream.
std::uint64_t bet_factor(const SeatBase& seat, FairStream& stream);

// The stage of a room whose round is one draw (craps, roulette, baccarat)
// on the wire: waiting, betting, shown.
inline RoundStage round_stage(Stage stage) {
  return stage == Stage::results ? RoundStage::shown : static_cast<RoundStage>(stage);
}

// Appends chips going back to a player's bank.
void credit(TickOutput& out, std::string_view name, std::uint64_t chips);
inline void append(TickOutput& out, TickOutput&& more) { out.append(std::move(more)); }

// Milliseconds from now to the deadline, 0 once it has passed.
inline std::uint64_t ms_until(std::uint64_t deadline, std::uint64_t now) { return deadline > now ? deadline - now : 0; }

// Seats, watchers, the stage clock and the server seed of a room whose seats
// are S (a SeatBase with the room's stakes).
template <class S>
struct Frame {
  std::uint64_t id = 0;
  std::string name{};
  std::vector<std::optional<S>> seats{};
  std::set<std::string, std::less<>> watchers{};
  Stage stage = Stage::idle;
  std::uint64_t deadline = 0;  // of the betting window or the results pause
  Seed server_seed{};
  Seed commit{};

  Frame(std::uint64_t id_, std::string_view name_, std::size_t seat_count, OsRandom& random)
      : id(id_), name(table_name(name_)), seats(seat_count) {
    reseed(random);
  }

  // A new server seed from the random source and its commitment.
  void reseed(OsRandom& random) {
    server_seed = random.seed();
    commit = fair::commit(server_seed);
  }

  // The seat that `player` holds as a human.
  std::optional<std::uint8_t> seat_of(std::string_view player) const {
    for (std::size_t i = 0; i < seats.size(); ++i)
      if (seats[i] && !seats[i]->bot && seats[i]->player == player) return static_cast<std::uint8_t>(i);
    return std::nullopt;
  }
  S* human(std::string_view player) {
    const auto seat = seat_of(player);
    return seat ? &*seats[*seat] : nullptr;
  }
  const S* human(std::string_view player) const {
    const auto seat = seat_of(player);
    return seat ? &*seats[*seat] : nullptr;
  }
  bool occupied(std::size_t seat) const { return seat < seats.size() && seats[seat].has_value(); }
  bool is_bot(std::size_t seat) const { return occupied(seat) && seats[seat]->bot; }
  // Whether `seat` holds `player` as a human.
  bool holds(std::size_t seat, std::string_view player) const {
    return occupied(seat) && !seats[seat]->bot && seats[seat]->player == player;
  }

  bool any_human() const { return people() > 0; }
  std::uint64_t people() const { return count(false); }
  std::uint64_t bots() const { return count(true); }

  // A watcher or a seated human.
  bool is_present(std::string_view who) const { return watchers.contains(who) || seat_of(who).has_value(); }
  bool has_people() const { return !watchers.empty() || any_human(); }

  // The watchers and the seated humans, each once, in name order: the
  // audience of the room's views.
  std::set<std::string, std::less<>> seated_names() const {
    std::set<std::string, std::less<>> names = watchers;
    for (const auto& s : seats)
      if (s && !s->bot) names.insert(s->player);
    return names;
  }

  // Every seated human passes `pred`; true when nobody is seated.
  template <class Pred>
  bool every_human(Pred pred) const {
    for (const auto& s : seats)
      if (s && !s->bot && !pred(*s)) return false;
    return true;
  }

  // The checks of `sit`, in order: "you're sitting here already", "that
  // seat's in the hand being played: after it" when `in_play` (the seat's
  // player is in the round being played), "there's no such seat", "that
  // seat's taken".
  Check check_sit(std::string_view player, std::size_t seat, bool in_play) const {
    if (seat_of(player)) return fail(std::string(kSittingAlready));
    if (in_play) return fail(std::string(kSeatInPlay));
    return check_free(seat);
  }
  // "there's no such seat", "that seat's taken".
  Check check_free(std::size_t seat) const {
    if (seat >= seats.size()) return fail(std::string(kNoSuchSeat));
    if (seats[seat]) return fail(std::string(kSeatTaken));
    return {};
  }
  // "there's no such seat", "there's no bot in that seat".
  Check check_bot(std::size_t seat) const {
    if (seat >= seats.size()) return fail(std::string(kNoSuchSeat));
    if (!is_bot(seat)) return fail(std::string(kNoBot));
    return {};
  }

  // Seats a human with no stake, the default profile and no seed, and puts
  // the player among the watchers. REQUIRES: check_sit passed.
  S& seat_human(std::size_t seat, std::string_view player, std::string_view display, SeatLook look) {
    S& s = seats[seat].emplace();
    s.player = std::string(player);
    s.name = std::string(display);
    s.look = std::move(look);
    watchers.insert(std::string(player));
    return s;
  }

  // Seats a bot under a name drawn from `names` that no occupied seat
  // shows, with the profile of that name and level 12. REQUIRES: the seat
  // is free.
  S& seat_bot(std::size_t seat, std::string_view word, std::span<const std::string_view> names,
              OsRandom& random) {
    std::vector<std::string_view> taken;
    for (const auto& s : seats)
      if (s) taken.push_back(s->name);
    std::string display = draw_bot_name(names, taken, random);
    S& s = seats[seat].emplace();
    s.player = bot_player(word, display);
    s.profile = &profile_for(display);
    s.name = std::move(display);
    s.look.level = kBotLevel;
    s.bot = true;
    return s;
  }

  // (seat, seed) of every seated human that passes `pred` and sent a seed,
  // in seat order.
  template <class Pred>
  std::vector<SeedEntry> human_seeds(Pred pred) const {
    std::vector<SeedEntry> out;
    for (std::size_t i = 0; i < seats.size(); ++i) {
      const auto& s = seats[i];
      if (s && !s->bot && s->has_seed && pred(*s)) out.emplace_back(static_cast<std::uint8_t>(i), s->seed);
    }
    return out;
  }

  // At a deadline: every seated human for whom `idle` holds counts one
  // more idle round; gives the humans whose count has reached `limit`, to
  // be stood up.
  template <class Idle>
  std::vector<std::string> count_idle(std::uint32_t limit, Idle idle) {
    std::vector<std::string> out;
    for (auto& s : seats) {
      if (!s || s->bot) continue;
      if (idle(*s)) ++s->idle_rounds;
      if (s->idle_rounds >= limit) out.push_back(s->player);
    }
    return out;
  }

  // Every bot that `waiting` still holds bets no later than now + first +
  // step × k, k = 0, 1, 2 ... in seat order.
  template <class Waiting>
  void hurry_bots(std::uint64_t now, std::uint64_t first, std::uint64_t step, Waiting waiting) {
    std::uint64_t k = 0;
    for (auto& s : seats) {
      if (!s || !s->bot || !waiting(*s)) continue;
      s->bet_at = std::min(s->bet_at, now + first + step * k);
      ++k;
    }
  }

  // Milliseconds left on the betting window or the results pause; 0 idle.
  std::uint64_t ms_left(std::uint64_t now) const { return stage == Stage::idle ? 0 : ms_until(deadline, now); }

 private:
  std::uint64_t count(bool bot) const {
    std::uint64_t n = 0;
    for (const auto& s : seats) n += s && s->bot == bot;
    return n;
  }
};

}  // namespace qev::poker::tables
