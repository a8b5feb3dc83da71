// BjRoom: the seven-seat blackjack table. Members and bots bet in a betting
// window of 12 s (cut to 1.2 s once every seated human has bet), the round
// is dealt by the blackjack table rules (bjtable) from the room seed "qev
// blackjack table v1", members get 20 s a move, bots think 0.4 to 9 s, and
// after a results pause of 6.5 s the next window opens with a new server
// seed. Results are credited to the participants by name, so a player who
// leaves during a round is still paid.
//
// A seat whose player left during the round is played out with hit and
// stand alone (insurance declined): nobody paid for a double or a split
// there. Its seat cannot be taken until the round ends.
//
// Plain state; see frame.hpp for the calling contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "poker/casino/bjtable.hpp"
#include "poker/msg/rooms.hpp"
#include "poker/tables/frame.hpp"

namespace qev::poker::tables {

using records::BjAction;

struct BjSeat : SeatBase {
  std::uint64_t bet = 0;  // this round's bet; 0 = none or sitting it out
  bool decided = false;   // has bet (or declined) this round
};

// A participant and the chips it was charged for the round: its bet, and
// the doubles, splits and insurance it asked for itself.
struct BjPlayer : Participant {
  std::uint64_t charged = 0;
};

struct BjRound {
  std::vector<BjPlayer> players{};  // every seat with a bet at the deal, in seat order
  std::vector<SeedEntry> seeds{};
  casino::bjtable::BjTable table;
  std::uint64_t step_at = 0;
  FairStream bots;  // the bots' thinking times, never the cards
  std::optional<std::pair<std::uint8_t, BjAction>> pending{};
};

class BjRoom : public Frame<BjSeat> {
 public:
  static constexpr std::size_t kSeats = 7;
  static constexpr std::string_view kWord = "bj";
  static constexpr std::string_view kLabel = "qev blackjack table v1";
  static constexpr std::uint64_t kWindowMs = 12'000, kCutMs = 1'200, kMoveMs = 20'000, kPauseMs = 6'500;
  static constexpr std::uint32_t kIdleLimit = 5;  // unseated at the 5th window in a row without a bet

  std::uint64_t min_bet = 1;
  std::uint64_t max_bet = 1;
  std::uint64_t round_no = 1;
  std::optional<BjRound> round{};                       // while the stage is `round`
  std::optional<casino::bjtable::View> shown{};         // the last round's final table
  std::optional<BjReveal> last{};                       // what was used for the last round

  // Limits: least = max(minimum, 1), most = max(maximum, least).
  BjRoom(std::uint64_t id, std::string_view name, std::uint64_t minimum, std::uint64_t maximum, std::uint64_t now,
         OsRandom& random);

  TableRow lobby_entry() const;
  // Adds the name to the watchers; its view of the table, the reply.
  msg::Bj watch(std::string_view who, std::uint64_t now);
  void unwatch(std::string_view who) { watchers.erase(std::string(who)); }

  // "you're sitting here already", "that seat's in the hand being played:
  // after it" (a participant's seat during a round), "there's no such
  // seat", "that seat's taken".
  Answer<TickOutput> sit(std::string_view player, std::string_view display, SeatLook look, std::size_t seat,
                         std::uint64_t now);
  // Frees the player's seat: a bet not yet dealt comes back; during a round
  // the seat's turn, if it has it, is stood (insurance declined) and its
  // hands are credited by name at the end. The player keeps watching.
  TickOutput leave(std::string_view player, std::uint64_t now);
  // Places (or with 0 declines) this round's bet. "betting's closed: next
  // round", "bets here are {min} to {max}", "sit down first", "you've bet
  // this round already".
  Answer<TickOutput> bet(std::string_view player, std::uint64_t chips, const Seed& seed, std::uint64_t now);
  // "you aren't sitting here", "there's no round being played", and the
  // table's own refusals.
  Answer<TickOutput> act(std::string_view player, BjAction move, std::uint64_t now);
  // The chips the move costs the player (double and split the active hand's
  // bet, insurance half the base), when the player sits here as a human, is
  // in turn and the move is open; none otherwise.
  std::optional<std::uint64_t> action_stake(std::string_view player, BjAction move) const;
  // "there's no such seat", "that seat's taken".
  Answer<TickOutput> add_bot(std::size_t seat, std::uint64_t now, OsRandom& random);
  // "there's no such seat", "there's no bot in that seat", "after this
  // round".
  Answer<TickOutput> remove_bot(std::size_t seat, std::uint64_t now);
  TickOutput tick(std::uint64_t now, OsRandom& random);
  // Gives back every human's stake on the table: bets not dealt, or during
  // a round what each participant was charged. No views.
  TickOutput close();

  // Before the deal the name's bet; during a round what its hands were
  // charged.
  std::uint64_t chips_in_play(std::string_view who) const;

  // The move a bot of this table style makes now.
  static BjAction bot_move(const casino::bjtable::BjTable& table, std::uint8_t style);
  // The move made for a seat whose player left: hit or stand by the chart,
  // never a double or a split; insurance declined.
  static BjAction abandoned_move(const casino::bjtable::View& view);

  // What the name sees of the table: the dealer's hole card only once the
  // round is over.
  BjView view(std::string_view viewer, std::uint64_t now) const;
  // One table message per audience name.
  void view_for(std::uint64_t now, TickOutput& out) const;

 private:
  enum class Holder { human, bot, gone };
  // Who plays the participant of `seat` now.
  Holder holder(std::uint8_t seat) const;
  void step(std::uint64_t now, TickOutput& out);
  void end_round(std::uint64_t now, TickOutput& out);
  void cut(std::uint64_t now);
  void bot_bet(BjSeat& s, OsRandom& random);
  void clear_bets();
  void deal(std::uint64_t now, OsRandom& random, TickOutput& out);
  std::uint64_t think_time(BjAction move, std::uint8_t seat, const BotProfile& profile);
};

}  // namespace qev::poker::tables
