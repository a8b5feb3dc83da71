// What a bot sees when its turn comes: a snapshot of the hand taken for its
// seat (BotView), never the live engine; the per-player action counts that a
// table keeps so bots can read their opponents (ActionStats); and the
// acts-last test.
//
// Plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "poker/game.hpp"

namespace qev::poker {

// One player dealt into the hand, as a bot sees it.
struct ViewPlayer {
  SeatIndex seat = 0;
  std::uint64_t behind = 0;  // chips left: stored stack less the hand's total; 0 for an empty seat
  std::uint64_t bet = 0;     // put in on this street
  std::uint64_t total = 0;   // put in during the hand
  bool folded = false;
  bool all_in = false;
  bool operator==(const ViewPlayer&) const = default;
};

// How one player has played at a table, kept per name while the table
// lives.
struct ActionStats {
  std::uint32_t hands = 0;            // hands dealt into
  std::uint32_t voluntary = 0;        // hands with a call or raise before the flop
  std::uint32_t preflop_raised = 0;   // hands with a raise before the flop
  std::uint32_t postflop_raises = 0;  // bets and raises on later streets, each counted
  std::uint32_t postflop_calls = 0;   // calls on later streets, each counted
  bool operator==(const ActionStats&) const = default;
};

struct BotView {
  Cards board;
  std::vector<ViewPlayer> players;  // dealing order
  std::vector<ActionRecord> actions;
  Legal legal;
  SeatIndex seat = 0;  // the bot's own
  std::uint64_t big_blind = 0;
  std::uint64_t seats = 0;  // of the table
  SeatIndex button = 0;
  Variant variant{};
  Limit limit{};
  Street street{};
  Cards hole;
  // (seat, stats) of every occupied seat, in seat order; the room fills it.
  std::vector<std::pair<SeatIndex, ActionStats>> opponents;

  // The bot's own entry; without one, an entry of its seat with no chips,
  // folded.
  ViewPlayer me() const;
  std::optional<ActionStats> stats_of(SeatIndex seat) const;
  // The sum of every player's total.
  std::uint64_t pot() const;
  // Players other than the bot who have not folded.
  std::uint64_t others_in() const;
  bool is_omaha() const { return variant == Variant::omaha; }
};

namespace bots {

// The view of `seat`; none unless it is that seat's turn in a hand it was
// dealt into. `opponents` is left empty.
std::optional<BotView> view_for_seat(const Game& game, SeatIndex seat);

// Whether the bot is the last to act on the streets after the flop: the
// first seat still in, walking back from the button, is its own.
bool acts_last(const BotView& view);

// Counts one finished hand of `seat` from the hand's actions.
void note_action(ActionStats& stats, SeatIndex seat, std::span<const ActionRecord> actions);

}  // namespace bots
}  // namespace qev::poker
