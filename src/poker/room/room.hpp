// Room: one poker table. It wraps the hand engine (poker/game.hpp) with
// everything a table needs around it: who sits where and how (human or bot,
// time bank, looks), the provably fair life cycle of each hand (the server's
// commitment, the players' seeds, the deck), the hand in play with its
// clock, the kept history of finished hands, the per-player statistics of
// the table, the bots' chat, and the chips and name pairs waiting for the
// caller.
//
// A room is pure, like the engine: every step takes the time and, where it
// needs one, a random source as parameters, and returns what happened as a
// TickOutput (messages to deliver, results to book, chips to pay out, name
// pairs); it never locks, reads a clock, a database or the system's random
// source, and never sends. Cards come only from the fair stream of the hand;
// the random source picks server seeds, the keys of the bots' streams and
// the names of new bots.
//
// The operations live in one file per idea: creation and the seed window
// here (room.cpp), the clock (clock.cpp), the end of a hand (settle.cpp),
// seats (seats.cpp), views and queries (views.cpp), table commands
// (commands.cpp).
//
// Thread safety: none. A room is touched only by the poker service under its
// state lock (or by a tournament that the service holds).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "poker/bots/chat.hpp"
#include "poker/bots/profiles.hpp"
#include "poker/bots/view.hpp"
#include "poker/fair.hpp"
#include "poker/game.hpp"
#include "poker/msg/common.hpp"
#include "poker/room/output.hpp"

namespace qev::requests {
struct Action;
}

namespace qev::poker {

class OsRandom;
// The views the room builds (poker/msg/table.hpp, which callers of the view
// builders include).
struct HandHistory;
struct LobbyRow;
struct PlayerCard;
struct PlayerStats;
struct TableView;

// The table's timings, in milliseconds.
namespace room {
inline constexpr std::uint64_t kStartDelayMs = 3000;       // from two players able to play to the commitment
inline constexpr std::uint64_t kSeedWindowMs = 1200;       // players may add seeds this long
inline constexpr std::uint64_t kTurnMs = 20000;            // a human's turn
inline constexpr std::uint64_t kTiredTurnMs = 1200;        // a tournament seat that let two turns run out
inline constexpr std::uint64_t kBotFallbackMs = 1200;      // a bot that could not see its hand
inline constexpr std::uint64_t kTimeBankStartMs = 30000;   // a human's bank when sitting down
inline constexpr std::uint64_t kTimeBankGainMs = 2000;     // added after every hand
inline constexpr std::uint64_t kTimeBankMaxMs = 60000;
inline constexpr std::uint64_t kBombTurnMs = 1500;         // plus below(1100)
inline constexpr std::uint32_t kBombSpreadMs = 1100;
inline constexpr std::uint64_t kBombFirstTurnMs = 1000;    // more on the first turn of a hand
inline constexpr std::uint64_t kNextHandMs = 3000;
inline constexpr std::uint64_t kNextHandAfterShowdownMs = 7000;
inline constexpr std::uint64_t kRunOutBaseMs = 1500;       // a run-out's streets get time to be seen
inline constexpr std::uint64_t kRunOutStreetMs = 2100;
inline constexpr std::uint64_t kRabbitLookMs = 7000;       // the table looks at a hunted rabbit at least this long
inline constexpr std::uint64_t kTableChatGapMs = 9000;     // between two bot lines at a table
inline constexpr std::uint64_t kBotChatGapMs = 40000;      // between two lines of one bot

inline constexpr std::size_t kHistoryKept = 30;
inline constexpr std::size_t kPlayerHandsKept = 30;
inline constexpr std::size_t kRecentPotsKept = 50;
inline constexpr std::size_t kRecentLinesKept = 12;

// A seat's level: a bot's Level number 0..4, or this for a member.
inline constexpr std::uint8_t kHumanLevel = 5;

// The casino's own bots sit under names that begin "bot:".
constexpr bool is_bot_name(std::string_view name) { return name.starts_with("bot:"); }
}  // namespace room

// The look a member brings to a seat (the handler builds it from the
// member's record).
struct SeatLook {
  std::string card_back;
  std::string frame;
  std::uint32_t level = 0;  // the member's progress level
};

// Per occupied seat, beside the engine's Seat.
struct SeatInfo {
  std::string card_back;  // empty for bots
  std::string frame;      // empty for bots
  std::uint32_t xp_level = 0;
  const BotProfile* profile = &DEFAULT_PROFILE;  // never null; points into BOT_PROFILES
  std::uint64_t time_bank_ms = 0;
  std::uint64_t last_chat_ms = 0;  // when this seat's bot last spoke; 0 = never
  std::uint32_t timeouts = 0;      // turns this player let run out
  bool leaving = false;            // stood up during a hand: folded at its turns, freed at the end
  std::uint8_t level = room::kHumanLevel;

  bool is_bot() const { return level < room::kHumanLevel; }
};

// A bot's action, decided when its turn starts and applied at the deadline.
struct BotDecision {
  Act kind = Act::fold;
  std::uint64_t amount = 0;  // the raise-to amount of a raise
  SeatIndex seat = 0;
  ChatTrigger trigger = ChatTrigger::none;
};

// Who sat in a seat when the hand was dealt, and with how many chips.
struct SeatAtDeal {
  std::string name;
  std::uint64_t stack = 0;
  bool operator==(const SeatAtDeal&) const = default;
};

// The hand being played, from the deal to the settlement.
struct HandInPlay {
  std::optional<BotDecision> decision;
  std::vector<Seed> seeds;  // the players' seeds, in name order
  std::vector<Card> deck;   // the shuffled deck
  EventLog log;             // every event of the hand so far
  std::vector<std::optional<SeatAtDeal>> start_seats;  // one per seat index
  std::uint64_t hand = 0;
  Seed server_seed{};
  Seed commitment{};
  SeatIndex button = 0;
  std::uint64_t deadline_ms = 0;  // the seat to act runs out of time (or a bot acts)
  FairStream bots;                // the bots' stream of this hand
  bool bank_used = false;         // the seat to act has started its time bank in this turn
};

namespace room {

// No hand. While `waiting`, one is due at `start_at_ms`.
struct Idle {
  bool waiting = false;
  std::uint64_t start_at_ms = 0;
};

// The server has committed to its seed for hand `hand` and collects the
// players' seeds until `deadline_ms`.
struct Committed {
  std::uint64_t hand = 0;
  std::map<std::string, Seed> seeds;  // by name, in byte order; a second seed replaces the first
  std::uint64_t deadline_ms = 0;
  Seed server_seed{};
  Seed commitment{};
};

struct Playing {
  std::unique_ptr<HandInPlay> hand;  // never null
};

}  // namespace room

using RoomPhase = std::variant<room::Idle, room::Committed, room::Playing>;

// The board the last hand would have had.
struct Rabbit {
  Cards board;                    // five cards
  std::optional<std::string> by;  // the display name of whoever hunted it first
  std::uint64_t hand = 0;
  std::uint64_t had = 0;  // board cards really dealt
};

// A finished hand as the table keeps it (the last 30).
struct FinishedHand {
  std::vector<std::optional<SeatAtDeal>> seats;  // at the deal, one per seat index
  std::vector<Seed> seeds;
  Rules rules;
  std::uint64_t hand = 0;
  SeatIndex button = 0;
  Seed commitment{};
  Seed server_seed{};
  std::uint64_t ended_ms = 0;
  EventLog log;  // the cards shown afterwards are appended as "shown" events
};

// One of a player's recent hands at this table (the last 30, newest first).
struct PlayerHand {
  Cards later;  // what of the hole cards became public later; empty when made
  Cards board;
  std::string line;  // the player's result line
  std::uint64_t hand = 0;
  std::uint64_t ended_ms = 0;
  std::int64_t net = 0;  // chips won minus chips put in
  bool counted = true;
  std::optional<Cards> hole;
  bool shown = false;
};

// A player's statistics at this table.
struct TableStats {
  std::uint64_t hands = 0;
  std::uint64_t hands_won = 0;
  std::uint64_t showdowns = 0;
  std::uint64_t showdowns_won = 0;
  std::uint64_t voluntary = 0;
  std::uint64_t raised_preflop = 0;
  std::int64_t net = 0;
  std::uint64_t biggest_pot = 0;
  HandValue best_value = 0;
  std::string best_text;
  bool operator==(const TableStats&) const = default;
};

// What Room::unseat hands back to a tournament that moves or removes a
// player.
struct Unseated {
  std::string name;
  std::string display;
  std::string card_back;
  std::string frame;
  std::uint32_t look_level = 0;
  std::uint64_t stack = 0;
  std::uint32_t timeouts = 0;
  std::uint8_t level = room::kHumanLevel;
};

class Room {
 public:
  // --- The record (every field owned by the room) ---
  Game game;
  std::optional<std::uint64_t> tourney;  // the tournament this table belongs to
  RoomPhase phase;
  std::string name;   // trimmed, 1 to 40 characters
  std::string owner;  // the creating member's id, or the tournament's owner
  std::deque<FinishedHand> past_hands;    // the last 30 hands, oldest first
  std::deque<std::uint64_t> recent_pots;  // the last 50 hands' pots
  std::deque<std::uint64_t> recent_ends;  // when each of the last 50 hands ended
  std::deque<std::string> recent_lines;   // the last 12 bot lines said here
  std::vector<std::pair<std::string, std::uint64_t>> pending_cash;   // drained by the next tick
  std::vector<std::pair<std::string, std::string>> pending_pairs;    // drained by the next tick
  std::vector<Elimination> pending_eliminations;                     // drained by the next tick
  std::optional<Prize> prize_box;  // for the next hand's winner
  std::optional<Rabbit> last_rabbit;  // the would-be board of the last hand
  std::vector<std::optional<SeatInfo>> seat_infos;  // one per seat index; set for each occupied seat
  std::unordered_map<std::string, TableStats> stats;
  std::unordered_map<std::string, std::deque<PlayerHand>> player_hands;  // newest first
  std::unordered_map<std::string, ActionStats> action_stats;
  std::set<std::string> watchers;
  std::uint64_t id = 0;
  std::uint64_t min_bb = 0;
  std::uint64_t max_bb = 0;
  std::uint64_t next_hand = 1;
  std::uint64_t last_bot_chat_ms = 0;  // 0 = never
  bool held = false;          // a tournament is moving players: no hand starts
  bool bomb_live = false;     // every player goes all in, every hand
  bool bomb_pending = false;  // bomb_live is set when the hand in play ends
  std::optional<Rules> staged_rules;  // put into the engine when the hand in play ends

  // --- Creation and the seed window (room.cpp) ---

  // A new idle table, or the first failure: the rules' own text
  // (poker::validate), "the buy-in's least has to be more than nothing and
  // no more than its most" (unless 1 <= min_bb <= max_bb), "a table's name
  // is 1 to 40 characters" (counted in characters after trimming Unicode
  // white space).
  [[nodiscard]] static Result<Room, std::string> create(std::uint64_t id, std::string_view name, std::string owner,
                                                        const Rules& rules, std::uint64_t min_bb, std::uint64_t max_bb);

  Room(Room&&) noexcept;
  Room& operator=(Room&&) noexcept;
  ~Room();

  // A player's seed for hand `hand`: kept only while that hand is being
  // committed and `name` sits at the table; otherwise ignored.
  void seed(std::string_view name, std::uint64_t hand, const Seed& value);

  // The first seat, in seat order, in which `name` sits.
  std::optional<SeatIndex> seat_of(std::string_view name) const;

  // The seat's info, or null for an empty seat or one beyond the table.
  SeatInfo* info(SeatIndex seat);
  const SeatInfo* info(SeatIndex seat) const;
  // Human: a seat whose info has level 5, or that has no info.
  bool is_human(SeatIndex seat) const;
  bool is_bot(SeatIndex seat) const { return !is_human(seat); }

  // The hand being played, or null.
  HandInPlay* hand_in_play();
  const HandInPlay* hand_in_play() const;

  // The least and most chips a player may bring: the big blind times
  // min_bb and max_bb, computed without wrapping and capped at the most a
  // table can hold (kMaxTableChips).
  std::uint64_t min_chips() const;
  std::uint64_t max_chips() const;

  // One bot line, paced: nothing within 9000 ms of the table's last bot
  // line, for a seat without info or a human's, or within 40000 ms of this
  // bot's last line; otherwise talk::maybe_say picks (or not) and a "say"
  // goes to the table. Whether the bot said something.
  bool bot_chat(SeatIndex seat, ChatTrigger trigger, std::uint64_t now_ms, FairStream& stream, TickOutput& out);

  // --- The clock (clock.cpp) ---

  // Advances the table to `now_ms`: the wait before a hand, the commitment,
  // the seed window, the deal, turn deadlines, time banks, bots. `random`
  // gives each fresh server seed and a fresh key for a bot at its deadline.
  // The output opens with the pending cash, pairs and eliminations.
  TickOutput tick(std::uint64_t now_ms, OsRandom& random);

  // Plays `kind` (with `amount`, the raise-to amount of a raise) for `seat`.
  // The engine's refusal comes back as its text ("no hand is being played",
  // "it isn't your turn", or why the action is not allowed) and changes
  // nothing else.
  [[nodiscard]] Result<void, std::string> apply_action(SeatIndex seat, Act kind, std::uint64_t amount,
                                                       std::uint64_t now_ms, TickOutput& out);

  // Logs and sends a batch of the engine's events, settles the hand when it
  // ended, and otherwise sets the next turn's deadline.
  void advance(EventLog events, std::uint64_t now_ms, TickOutput& out);

  // The bot's view with its opponents' statistics filled in.
  BotView bot_view(BotView view) const;

  // Sets a start 3000 ms from now when the table is idle, not already
  // waiting, and has two seats able to play.
  void schedule_start(std::uint64_t now_ms);

  // --- The end of a hand (settle.cpp) ---

  // Runs once when the engine reports "hand_ended": reveal, rabbit,
  // records, statistics, prize box, one bot line, time banks, leavers,
  // tournament busts, staged rules, the next start.
  void settle_hand(bool showdown, std::uint64_t now_ms, TickOutput& out);

  // Frees a seat unless its player is still in the hand. A member gets back
  // the chips they have behind (the stack less what they put into a hand in
  // play, which stays in the pot).
  void release_seat(SeatIndex seat, TickOutput& out);

  // --- Seats (seats.cpp) ---

  [[nodiscard]] Result<TickOutput, std::string> sit(std::string_view name, std::string_view display, SeatIndex seat,
                                                    std::uint64_t chips, const SeatLook& look, std::uint64_t now_ms);
  [[nodiscard]] Result<TickOutput, std::string> stand(std::string_view name, std::uint64_t now_ms);
  [[nodiscard]] Result<TickOutput, std::string> top_up(std::string_view name, std::uint64_t chips);
  [[nodiscard]] Result<TickOutput, std::string> sit_out(std::string_view name, bool out);
  [[nodiscard]] Result<void, std::string> set_straddle(std::string_view name, bool on);
  [[nodiscard]] Result<void, std::string> muck(std::string_view name, bool on);
  [[nodiscard]] Result<TickOutput, std::string> time_bank(std::string_view name, std::uint64_t now_ms);
  [[nodiscard]] Result<TickOutput, std::string> act(std::string_view name, std::uint64_t hand,
                                                    const requests::Action& action, std::uint64_t now_ms);
  // Follows the table; the "snapshot" of the table as `name` sees it.
  PokerMsg watch(std::string_view name);
  void unwatch(std::string_view name);

  // Tournament seating: seats `name` with `chips` at `level` (5 = member),
  // views into `out`; the engine's refusal otherwise.
  [[nodiscard]] Result<void, std::string> seat_entrant(std::string_view name, std::string_view display, SeatIndex seat,
                                                       std::uint64_t chips, const SeatLook& look, std::uint8_t level,
                                                       TickOutput& out);
  // Takes a player off an idle table (a tournament move or bust): "closed"
  // to the player, views; nothing while a hand is in play or the seat empty.
  std::optional<Unseated> unseat(SeatIndex seat, TickOutput& out);
  // Sets how many turns the seat let run out (two or more: it is played for).
  void set_timeouts(SeatIndex seat, std::uint32_t count);
  void set_missed_turns(SeatIndex seat, std::uint32_t count) { set_timeouts(seat, count); }

  // The chips `name` has on the table: the stack it was dealt in with while
  // a hand is in play, else its stack; 0 without a seat.
  std::uint64_t chips_in_play(std::string_view name) const;

  std::vector<SeatIndex> open_seats() const;
  std::vector<std::pair<SeatIndex, std::string>> seated() const;
  std::vector<std::string> humans() const;

  // --- Views and queries (views.cpp) ---

  TableView view_for(std::optional<std::string_view> viewer) const;
  // One "snapshot" for each name of the audience, in sorted order.
  void broadcast_views(TickOutput& out) const;
  TickOutput refresh() const;
  LobbyRow lobby_entry() const;
  std::optional<PlayerCard> player_card(SeatIndex seat, std::string_view viewer,
                                        std::optional<PlayerStats> overall) const;
  std::optional<HandHistory> history(std::string_view viewer, std::uint64_t hand) const;
  static const BotProfile& profile_for(std::string_view name);
  // The watchers and the seated members: who sees the table.
  std::set<std::string> audience() const;
  std::vector<std::string_view> human_names() const;

  // --- Table commands (commands.cpp) ---

  [[nodiscard]] Result<TickOutput, std::string> add_bot(SeatIndex seat, Level level, std::optional<std::string_view> who,
                                                        std::uint64_t now_ms, OsRandom& random);
  [[nodiscard]] Result<TickOutput, std::string> remove_bot(SeatIndex seat);
  [[nodiscard]] Result<TickOutput, std::string> show_cards(std::string_view name, std::uint64_t hand);
  [[nodiscard]] Result<TickOutput, std::string> rabbit(std::string_view name, std::string_view by,
                                                       std::uint64_t hand, std::uint64_t now_ms);
  [[nodiscard]] Result<TickOutput, std::string> emote(std::string_view name, std::string_view emote);
  [[nodiscard]] Result<void, std::string> drop_prize(Prize box, TickOutput& out);
  // Every seated member's chips back (the stack dealt in with, while a hand
  // is in play) and "closed" to the table. The room is left as it was; the
  // caller drops it.
  TickOutput close() const;

 private:
  explicit Room(const Rules& rules);
};

}  // namespace qev::poker
