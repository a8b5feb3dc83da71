// DomRoom: the four-seat domino table, in two pairs or each for himself,
// for an ante fixed when the table is made. A seated member puts up one to
// eight antes with a seed; when the ready window ends the room fills the
// table with bots as its kind needs, deals from the room seed "qev domino
// table v1" and runs the turns: a member has 25 s a move (3 s once the
// server has had to play for him), bots think 0.5 to 6 s, and the server
// plays for anyone who left. The stake is the ante times the hand's
// multiplier, doubled on an accepted double up to what every member at the
// table can cover; the winners share the pot less a 3% rake, with a bonus
// for a capicúa or a chiva.
//
// No hand is dealt with fewer than two players: a lone ready player at a
// full solo table keeps his chips up and the window opens again.
//
// Plain state; see frame.hpp for the calling contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "poker/casino/domino.hpp"
#include "poker/msg/rooms.hpp"
#include "poker/tables/frame.hpp"

namespace qev::poker::tables {

struct DomSeat : SeatBase {
  std::uint64_t escrow = 0;  // chips put up for the next hand
  bool ready = false;        // in the next hand; bots always are
  float boldness = 0.5f;     // a bot's trait; 0.5 for a member
};

struct DomPlayer : Participant {
  std::uint64_t escrow = 0;  // what the player put up; 0 for bots
  bool away = false;         // the server made his last move for him
};

struct DomRound {
  std::vector<SeedEntry> seeds{};
  std::vector<DomPlayer> players{};  // in seat order, as the hand's seats
  casino::domino::DomHand hand{};
  std::uint64_t turn_at = 0;
  FairStream bots;  // the bots' moves and thinking times, never the tiles
  std::optional<std::pair<std::uint8_t, casino::domino::DomMove>> pending{};
  std::uint32_t cap = 8;  // the highest multiplier every member in the hand can cover
};

class DomRoom : public Frame<DomSeat> {
 public:
  static constexpr std::size_t kSeats = 4;
  static constexpr std::string_view kWord = "dom";
  static constexpr std::string_view kLabel = "qev domino table v1";
  static constexpr std::uint64_t kWindowMs = 15'000, kShortWindowMs = 6'000, kCutMs = 1'500;
  static constexpr std::uint64_t kMoveMs = 25'000, kAwayMoveMs = 3'000, kPauseMs = 8'000;
  static constexpr std::uint32_t kIdleLimit = 4;  // unseated when the 4th hand is dealt without him
  static constexpr std::uint64_t kRakeBp = 300;

  std::uint64_t ante = 1;
  Kind kind = Kind::pairs;
  std::uint64_t round_no = 1;
  std::optional<DomRound> round{};                             // while a hand is played
  std::optional<casino::domino::DomHandView> hand{};           // the last hand, every tile shown
  std::optional<DomReveal> last{};
  std::optional<DomResult> result{};                           // the payout of the last hand

  DomRoom(std::uint64_t id, std::string_view name, Kind kind, std::uint64_t ante, std::uint64_t now,
          OsRandom& random);

  DomRow lobby_entry() const;
  // Adds the name to the watchers; its view of the table, the reply.
  msg::Dom watch(std::string_view who, std::uint64_t now);
  void unwatch(std::string_view who) { watchers.erase(std::string(who)); }

  // "you're sitting here already", "that seat's in the hand being played:
  // after it", "there's no such seat", "that seat's taken".
  Answer<TickOutput> sit(std::string_view player, std::string_view display, SeatLook look, std::size_t seat,
                         std::uint64_t now);
  // Outside a hand the chips put up come back; during a hand the player's
  // tiles are played by the server and he is paid by name at its end.
  TickOutput leave(std::string_view player, std::uint64_t now);
  // Puts up chips for the next hand. "a hand's being played: you're in the
  // next", "this table's ante is {a}; put up {a} to {8a}", "sit down first",
  // "you're in the next hand already".
  Answer<TickOutput> ready(std::string_view player, std::uint64_t chips, const Seed& seed, std::uint64_t now);
  // One move of the player's hand. "the stake can't be doubled now (or not
  // as far as everyone can cover)", "it isn't your turn, or that move isn't
  // open", and the rules' own refusals.
  Answer<TickOutput> play_move(std::string_view player, const casino::domino::DomMove& move, std::uint64_t now);
  // "after this hand", "there's no such seat", "that seat's taken".
  Answer<TickOutput> add_bot(std::size_t seat, std::uint64_t now, OsRandom& random);
  // "after this hand", "there's no such seat", "there's no bot in that seat".
  Answer<TickOutput> remove_bot(std::size_t seat, std::uint64_t now);
  TickOutput tick(std::uint64_t now, OsRandom& random);
  // Gives back every chip members have put up. No views.
  TickOutput close();

  // Outside a hand the seat's chips put up; during a hand those of the
  // name's places in it, seated or gone.
  std::uint64_t chips_in_play(std::string_view who) const;
  // The watchers, the seated members and, during a hand, its members: the
  // audience of the views.
  std::set<std::string, std::less<>> seated_names() const;
  // The seat the name holds as a member, else during a hand his seat in it.
  std::optional<std::uint8_t> my_seat(std::string_view who) const;
  std::uint64_t ms_left(std::uint64_t now) const;

  // What the name sees: the tiles of its own place in the hand, nobody
  // else's until the hand is over.
  DomView view(std::string_view viewer, std::uint64_t now) const;
  void view_for(std::uint64_t now, TickOutput& out) const;

 private:
  bool in_hand(std::size_t seat) const;
  const DomPlayer* player_at(std::uint8_t seat) const;
  DomPlayer* player_at(std::uint8_t seat);
  void start_hand(std::uint64_t now, OsRandom& random, TickOutput& out);
  void step(std::uint64_t now, TickOutput& out);
  void at_turn_deadline(std::uint64_t now, TickOutput& out);
  void end_hand(std::uint64_t now, TickOutput& out);
  // A move chosen for the player to act, redrawn with doubling closed when
  // it doubles past the cap (always, with `never_double`).
  casino::domino::DomMove choose(float boldness, bool never_double);
  void reopen(std::uint64_t now, std::uint64_t window);
};

}  // namespace qev::poker::tables
