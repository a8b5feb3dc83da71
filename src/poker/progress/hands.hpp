// Booking poker on a member's Record: what one seat did in a finished hand
// (summarize_hand, read from the hand's event log), the booking of that
// summary (statistics, best hand, embers from the rake, achievements, XP and
// missions), and the XP of a tournament finish.
//
// Pure summarising; the bookings change only the record they are given and
// take the day they book on. None fails.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "poker/eval.hpp"
#include "poker/hand_log.hpp"
#include "poker/progress/record.hpp"

namespace qev::poker::progress {

// A seat's best poker hand as the table words it.
struct SeatHand {
  HandValue value = 0;        // category in bits 20..23, top rank in bits 16..19
  std::uint8_t category = 0;  // 0 high card .. 8 straight flush
  std::string name{};
  bool operator==(const SeatHand&) const = default;
};

struct HandSummary {
  std::optional<SeatHand> best_hand{};
  std::uint64_t won = 0;         // chips won from pots
  std::uint64_t committed = 0;   // blinds, antes and bets, less what came back uncalled
  std::uint64_t rake_share = 0;  // the seat's share of the rake
  bool dealt_in = false;
  bool vpip = false;
  bool pfr = false;
  bool showdown = false;
  bool all_in = false;
  bool bluff = false;  // won without a showdown after making the last river bet
  bool operator==(const HandSummary&) const = default;
};

// Gives a seat's best hand (the table's evaluation of its cards and the board).
using SeatHandOf = std::function<SeatHand(SeatIndex seat)>;

// Walks the hand's log once for `seat`. An all-in is an action that put chips
// in and left nothing behind; the log records it as the call or raise it was.
HandSummary summarize_hand(std::span<const LoggedEvent> log, SeatIndex seat, const SeatHandOf& best_hand);

// Books one hand; nothing unless the seat was dealt in. `shark` is set when
// a Shark or Genius bot was among the hand's players.
ProgressTally record_hand(Record& record, const HandSummary& summary, std::uint64_t big_blind, bool shark,
                          std::uint64_t day);

// The XP of finishing `place` (1 the winner) of `entrants`:
// min(500, (max(n, 2) - max(p, 1)) * 10 + 50), at least 50, plus 100 for
// the winner.
ProgressTally tourney_reward(Record& record, std::uint32_t place, std::uint32_t entrants, std::uint64_t day);

}  // namespace qev::poker::progress
