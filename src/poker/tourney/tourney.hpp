// Tourney: one poker tournament over the poker tables it owns. Players
// register and pay a buy-in (or play for free), the tournament starts at its
// start time (a sit-and-go as soon as it fills), seats everyone with the same
// starting chips, raises the blinds level by level, moves players between
// tables and breaks tables as players drop out, and places the players in
// the order in which they run out of chips; the best places are paid.
//
// Three kinds, told apart by the options of the rules: a regular tournament
// (neither option), a Bomb Pot sit-and-go (`bomb`: five seats, a prize
// multiplier drawn at the start, every hand all in once the fuse has gone
// off) and a bounty sit-and-go (`bounty`: a price on every player's head).
//
// A tournament is plain state, like the tables it holds: every operation
// takes the time and, where it needs them, the caller's table-id counter and
// random source, and reports what happened in a TickOutput: messages to
// named members ("tourney", "snapshot", "closed" and the tables' own) and
// result records (refunds, prizes and bounties as Cash, finishes as Place,
// the final order as TourneyRatings, the tables' hand records). Chips never
// leave through the output's cash list: tournament chips are not bank chips,
// so the tournament swallows its tables' chip movements, name pairs and
// eliminations itself.
//
// The operations live in one file per idea: registration, bots and
// cancelling (lifecycle.cpp), views (views.cpp), tables, seating and the
// start (tables.cpp), the running tick (play.cpp), moving players and
// breaking tables (balance.cpp).
//
// Thread safety: none. The poker service holds its state lock around every
// call.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "poker/msg/table.hpp"
#include "poker/room/room.hpp"
#include "poker/tourney/rules.hpp"

namespace qev::poker {

class OsRandom;
struct PokerMsg;

// One player of a tournament, member or bot.
struct Entrant {
  std::string uid;   // a member id, or "bot:t" + tournament id + ":" + bot number
  std::string name;  // shown at the tables
  SeatLook look;     // bots: no card back or frame, the look level of their skill
  std::uint64_t paid = 0;  // chips paid to register; 0 for bots and free tournaments
  std::optional<std::uint64_t> place;  // set once out, or on winning (1)
  std::uint64_t prize = 0;             // the winner's includes its own bounty
  std::uint64_t bounty = 0;            // chips on this player's head
  std::uint64_t bounties_won = 0;
  std::optional<Level> bot;  // none for a member

  bool alive() const { return !place; }
  bool member() const { return !bot; }
  // The seat level: the bot's Level number, or 5 for a member.
  std::uint8_t seat_level() const;
};

class Tourney {
 public:
  // --- The record ---
  std::uint64_t id = 0;
  TourneyRules rules;  // fixed after creation
  std::string owner;   // a member id, or "qev:friday", "qev:bomb", "qev:bounty"; owns the tables
  std::string host;    // the organiser's name as shown
  TourneyPhase phase = TourneyPhase::registering;  // only moves forward
  std::vector<Entrant> entrants;                   // in order of registration
  std::set<std::string> watchers;
  std::map<std::uint64_t, Room> tables;  // each linked to this tournament
  std::uint64_t level = 0;               // index into rules.levels, always below its size
  std::optional<std::uint64_t> clock_ms;         // when level 0 began (or begins, for a Bomb Pot's pause)
  std::optional<std::uint64_t> ended_ms;         // finished or cancelled
  std::optional<std::uint64_t> close_tables_ms;  // a finished tournament's tables come down
  std::optional<std::uint64_t> spun_ms;          // Bomb Pot: when the multiplier was drawn
  std::optional<std::uint32_t> multiplier;       // Bomb Pot: the drawn prize multiplier
  bool exploded = false;                         // Bomb Pot: every hand is played all in
  std::uint64_t bots_added = 0;                  // numbers the bots

  // How long a finished tournament's tables stay up, and a Bomb Pot's pause
  // between the draw of its multiplier and its first level.
  static constexpr std::uint64_t kCloseTablesMs = 12'000;
  static constexpr std::uint64_t kBombPauseMs = 9'000;

  // --- Registration, bots and cancelling (lifecycle.cpp) ---

  // A new tournament in `registering`, or the first failure of
  // tourney::check, then of the tables the rules must make: a level whose
  // blinds no table takes (the table rules' own text), or a full field's
  // starting chips beyond what one table can hold ("that's more chips than
  // a table can hold"), since the last players all end at one table.
  [[nodiscard]] static Result<Tourney, std::string> create(std::uint64_t id, TourneyRules rules, std::string owner,
                                                           std::string host);

  // Enters a member who paid `paid` chips, in this order of refusals:
  // "you're already registered" (alive or out), "registration is closed"
  // (neither registering nor running below `late_levels` with two players
  // alive, and not full), "it's full". The member also watches. While
  // running, the newcomer is seated at once with the starting chips, at a
  // new table when every table is full. A registration that fills a
  // sit-and-go starts it at once, which opens tables from `next_table_id`
  // and draws the seating (and a Bomb Pot's multiplier) from `random`.
  // Views to the audience.
  [[nodiscard]] Result<void, std::string> register_(std::string_view uid, std::string_view name,
                                                    const SeatLook& look, std::uint64_t paid, std::uint64_t now_ms,
                                                    std::uint64_t& next_table_id, OsRandom& random, TickOutput& out);

  // Takes a member out before the start and gives back what it paid (a Cash
  // record when above 0); it keeps watching. Refusals: "it's started: you
  // play until you're out" in any other phase, "you aren't registered".
  [[nodiscard]] Result<void, std::string> unregister(std::string_view uid, TickOutput& out);

  // Adds one bot of `level`, named from the tournament's list of 20 by its
  // number. Refused with "bots can join only while it's open, and not past
  // its most players" unless registering and not full.
  [[nodiscard]] Result<void, std::string> add_bots(Level level, TickOutput& out);

  // Calls the tournament off before the start: every entrant who paid gets
  // it back (Cash, in entrant order), the phase becomes `cancelled`. Refused
  // with "only before it starts" in any other phase.
  [[nodiscard]] Result<void, std::string> cancel(std::uint64_t now_ms, TickOutput& out);

  // Follows the tournament; the "tourney" message with the name's view.
  PokerMsg watch(std::string_view name);
  // Stops following, unless the name is registered (a registered player
  // gets the tournament's news until it is over).
  void unwatch(std::string_view name);

  // --- Queries (lifecycle.cpp) ---

  // An entrant has that uid, alive or out.
  bool is_registered(std::string_view uid) const;
  // Registration is open and the field not full.
  bool can_register() const;
  // What the name's alive entrant paid, while registering or running; 0
  // otherwise. The caller counts it among the member's chips in play.
  std::uint64_t chips_at_stake(std::string_view name) const;
  std::size_t alive() const;
  Entrant* entrant(std::string_view uid);
  const Entrant* entrant(std::string_view uid) const;

  // --- Views (views.cpp) ---

  TourneyView view_for(std::string_view name) const;
  TourneySummary summary(std::string_view name) const;
  // The watchers and the alive member entrants.
  std::set<std::string> audience() const;
  // One "tourney" message to every name of the audience.
  void broadcast_view(TickOutput& out) const;
  // The pool (tourney::prize_pool of the rules, the drawn multiplier and
  // what the entrants paid) and its split by place for the entrants as
  // they stand.
  std::uint64_t prize_pool() const;
  std::vector<std::uint64_t> prizes() const;

  // --- Tables and seating (tables.cpp) ---

  Room* table(std::uint64_t table_id);
  const Room* table(std::uint64_t table_id) const;
  // The first table, in id order, with a seat held by `name`.
  std::optional<std::uint64_t> table_of(std::string_view name) const;

  // Opens table number tables.size() + 1 under the id `next_table_id`
  // (which then grows by 1), at the current level's blinds; its id.
  std::uint64_t new_table(std::uint64_t& next_table_id);

  // Seats a player at the table with the fewest players among those with a
  // free seat (the lowest id among equals), in the free seat picked by the
  // bytes of its uid; a count of missed turns above 0 carries over. Views of
  // that table (a member's own among them) into `out`. False, with nothing
  // changed, when every table is full.
  bool seat_player(std::string_view uid, std::string_view name, const SeatLook& look, std::uint8_t seat_level,
                   std::uint64_t chips, std::uint32_t missed_turns, TickOutput& out);

  // --- The clock (tables.cpp, play.cpp, balance.cpp) ---

  // Advances the tournament to `now_ms`: the start (or the cancellation for
  // want of players), the levels, the tables' own clocks, eliminations,
  // places, prizes and bounties, the end, moving players and breaking
  // tables, and the closing of a finished tournament's tables. Tables it
  // opens take their ids from `next_table_id`. Never fails: a step that has
  // to wait for a hand to end is tried again on a later tick.
  TickOutput tick(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random);

 private:
  bool is_sit_and_go() const { return rules.bomb || rules.bounty; }
  // The player's bounty when it enters: pct of the buy-in.
  std::uint64_t entry_bounty() const;
  // Appends bot number bots_added, without views.
  void append_bot(Level level);
  // The refunds, the phase and the views of a cancellation.
  void call_off(std::uint64_t now_ms, TickOutput& out);
  // Seats a player, opening a table when every table is full, so that no
  // alive entrant is ever left without a seat.
  void seat_anywhere(std::string_view uid, std::string_view name, const SeatLook& look, std::uint8_t seat_level,
                     std::uint64_t chips, std::uint32_t missed_turns, std::uint64_t& next_table_id,
                     TickOutput& out);
  // Starts, or cancels for want of players.
  void start_or_cancel(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random, TickOutput& out);
  void start(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random, TickOutput& out);

  void tick_registering(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random, TickOutput& out);
  void tick_running(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random, TickOutput& out);
  void tick_finished(std::uint64_t now_ms, TickOutput& out);
  // Puts the level's blinds on every table (now, or for its next hand).
  void set_level(std::uint64_t new_level);
  // Places the players knocked out in this tick, settles bounties, prizes
  // and the end.
  void eliminate(std::vector<Elimination> knocked, const std::vector<std::pair<std::string, std::string>>& pairs,
                 std::uint64_t now_ms, TickOutput& out);
  void finish(std::uint64_t now_ms, const std::vector<std::uint64_t>& prizes, TickOutput& out);
  // One move of a player, or one table broken; whether the tick ends there.
  bool balance(std::uint64_t& next_table_id, TickOutput& out);
};

}  // namespace qev::poker
