// CrapsRoom: the five-seat craps table. One shooter holds the dice and one
// point is shared by the whole table; every seat keeps its bets on the
// layout from roll to roll and may change them, within the craps rules and
// the table limits, until the dice are thrown. The roll comes when the
// shooter throws, when a bot shooter's time comes, or at the end of the
// 15 s betting window, dealt from the room seed "qev craps table v1"; the
// results pause is 5.5 s.
//
// A player who leaves while a point is on leaves his pass line and its odds
// in play, decided by later rolls and paid by name. When the table goes idle
// (nobody left seated to throw) those bets come back to their players.
//
// Plain state; see frame.hpp for the calling contract.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "poker/casino/craps.hpp"
#include "poker/msg/rooms.hpp"
#include "poker/tables/frame.hpp"

namespace qev::poker::tables {

struct CrapsSeat : SeatBase {
  CrapsBets bets{};
  bool ready = false;  // said ready for the roll (a bot: has placed its bets)
  std::optional<casino::outcome::Craps> last_roll{};  // the last roll it had bets on
};

// A departed player's pass line and odds, still in play.
struct LeftBets {
  std::string name{};
  CrapsBets bets{};
};

class CrapsRoom : public Frame<CrapsSeat> {
 public:
  static constexpr std::size_t kSeats = 5;
  static constexpr std::string_view kWord = "craps";
  static constexpr std::string_view kLabel = "qev craps table v1";
  static constexpr std::uint64_t kWindowMs = 15'000, kCutMs = 2'700, kThrowCutMs = 1'200, kPauseMs = 5'500;
  static constexpr std::uint32_t kIdleLimit = 12;  // come-out rolls in a row without bets

  std::uint64_t min_bet = 1;
  std::uint64_t max_bet = 1;
  std::uint64_t roll_no = 1;
  std::optional<std::uint8_t> point{};
  std::uint32_t streak = 0;
  std::optional<std::uint8_t> shooter{};
  std::optional<std::uint64_t> throw_at{};  // a bot shooter's throw, in the betting window
  std::vector<LeftBets> left_bets{};
  FairStream bot_stream;  // the bots' times and choices, never the dice
  std::optional<CrapsReveal> last{};

  CrapsRoom(std::uint64_t id, std::string_view name, std::uint64_t minimum, std::uint64_t maximum,
            std::uint64_t now, OsRandom& random);

  CrapsRow lobby_entry() const;
  // Adds the name to the watchers; its view of the table, the reply.
  msg::Craps watch(std::string_view who, std::uint64_t now);
  void unwatch(std::string_view who) { watchers.erase(std::string(who)); }

  Answer<TickOutput> sit(std::string_view player, std::string_view display, SeatLook look, std::size_t seat,
                         std::uint64_t now);
  TickOutput leave(std::string_view player, std::uint64_t now);
  // The signed change of the player's chips on the layout that `next` means:
  // "sit down first", the craps rules' refusals, "{bet} here is {min} to
  // {max}". Changes nothing.
  Answer<std::int64_t> check_bets(std::string_view player, const CrapsBets& next) const;
  // Replaces the player's bets (the refusals of check_bets); a smaller
  // layout's difference comes back as a credit in the output.
  Answer<TickOutput> place_bets(std::string_view player, const CrapsBets& next, const Seed& seed, bool ready,
                                std::uint64_t now);
  // "sit down first", "it's someone else's turn with the dice", "the dice
  // are on their way back to you".
  Answer<TickOutput> throw_dice(std::string_view player, std::uint64_t now, OsRandom& random);
  Answer<TickOutput> add_bot(std::size_t seat, std::uint64_t now, OsRandom& random);
  Answer<TickOutput> remove_bot(std::size_t seat, std::uint64_t now);
  TickOutput tick(std::uint64_t now, OsRandom& random);

  // The name's seat bets plus its bets left in play.
  std::uint64_t chips_in_play(std::string_view who) const;
  // The name's bets left in play: pass and pass_odds summed, the rest 0.
  CrapsBets left_for(std::string_view who) const;

  // "{label} here is {min} to {max}" for the first amount outside the limits
  // (odds have none).
  static Check check_limits(const CrapsBets& bets, std::uint64_t min_bet, std::uint64_t max_bet);
  // A bot's waiting time from the bots' stream for a base in ms.
  std::uint64_t bot_wait(double base, const BotProfile& profile);
  // What a bot's table style is called in the seat view.
  static std::string_view style_text(std::uint8_t table_style);

  CrapsView view(std::string_view viewer, std::uint64_t now) const;
  void view_for(std::uint64_t now, TickOutput& out) const;

 private:
  void open_betting(std::uint64_t now);
  void pass_dice(std::uint64_t now);
  std::optional<std::uint8_t> next_shooter(std::size_t from) const;
  bool bots_bet(std::uint64_t now, bool force);
  CrapsBets bot_bets(const CrapsSeat& s);
  void roll(std::uint64_t now, OsRandom& random, TickOutput& out);
  void go_idle(TickOutput& out);
  void cut(std::uint64_t now);
};

}  // namespace qev::poker::tables
