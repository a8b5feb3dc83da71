/*
 * Carries out the members' requests at poker tables: opening, watching, sitting, playing, inviting
 * and closing. Most requests find the room by id, let it judge the command, pass its refusal back
 * as it is, and otherwise hand its output to apply_outcomes. Sitting down and topping up also move
 * chips out of the bank, so they change the room first, register an undo, and apply the outcomes
 * only after the commit. The tables, invitation times and emote times live in the casino's shared
 * state.
 */
#include "casino/ops/poker_tables.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/log_targets.hpp"
#include "casino/ops/apply.hpp"
#include "casino/ops/stored_profile.hpp"
#include "casino/profile.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "casino/tables.hpp"
#include "db/members.hpp"
#include "db/poker.hpp"
#include "db/relations.hpp"
#include "poker/chips.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/room/room.hpp"

namespace qev::casino {

namespace {

constexpr std::string_view kClosed = "that table has closed";
constexpr std::uint64_t kInviteGapMs = 20'000;
// Must not be shorter than kInviteGapMs, or the sweep would forget an invitation whose gap is
// still running.
constexpr std::uint64_t kInviteKeptMs = 60'000;
// The size above which old emote times are swept out, not a hard cap: entries still inside their
// gap stay, however many there are.
constexpr std::size_t kEmotesKept = 4'096;

using poker::Room;

// A refusal of the table engine, passed on as it is.
Reply refused(std::string text) { return refuse(std::move(text)); }

// The clock a table runs on: a tournament's tables run on the wall clock,
// cash tables on the service clock the request came in at.
std::uint64_t clock_of(const Casino& c, const Room& room, const Asker& who) {
  // Every time given to one room has to come from the same clock, so calls that pass a time choose
  // it here by the kind of table.
  return room.tourney ? c.wall_ms() : who.now;
}

// The common shape of a table command: the table, the command, its output
// carried out. `run(Room&)` gives Result<TickOutput, std::string>.
template <class Run>
Reply command(Casino& c, std::uint64_t id, Run run) {
  // A refusal returns before any outcome is applied. The outcomes are addressed by table id and
  // not through the room pointer.
  Room* room = find_table(*c.state.tables, id);
  if (!room) return refuse(std::string(kClosed));
  auto out = run(*room);
  if (!out) return refused(std::move(out).error());
  apply_outcomes(c, id, std::move(*out));
  return std::monostate{};
}

// A setting of the member's seat, with nothing to carry out.
template <class Run>
Reply setting(Casino& c, std::uint64_t id, Run run) {
  Room* room = find_table(*c.state.tables, id);
  if (!room) return refuse(std::string(kClosed));
  if (auto done = run(*room); !done) return refused(std::move(done).error());
  return std::monostate{};
}

// Either the right to manage or having made the table is enough.
bool may_run(const Room& room, const Asker& who) { return who.may_manage || room.owner == who.uid; }

std::size_t count_named(const Tables& t, std::string_view uid) {
  return static_cast<std::size_t>(
      std::count_if(t.tables.begin(), t.tables.end(), [&](const auto& e) { return e.second.owner == uid; }));
}

Reply record_reply(std::optional<poker::ProfileView> profile) {
  if (!profile) return std::monostate{};
  return poker::PokerMsg(poker::msg::Record{std::move(*profile), std::nullopt});
}

// The name of the table of any game that an invitation names; none when
// there is no such table.
std::optional<std::string> invited_table(const Tables& t, const requests::TableRef& ref) {
  using Game = requests::TableRef::Game;
  // Generic because each game keeps its rooms in a map of its own type; all it needs is a find by
  // id and a name.
  const auto name_in = [&](const auto& rooms) -> std::optional<std::string> {
    auto it = rooms.find(ref.id);
    if (it == rooms.end()) return std::nullopt;
    return it->second.name;
  };
  switch (ref.game) {
    case Game::poker:
      // Poker goes through find_table, so a tournament's table can be named in an invitation as
      // well as a cash table.
      if (const Room* room = find_table(t, ref.id)) return room->name;
      return std::nullopt;
    case Game::blackjack: return name_in(t.bj_rooms);
    case Game::craps: return name_in(t.craps_rooms);
    case Game::baccarat: return name_in(t.bac_rooms);
    case Game::roulette: return name_in(t.rl_rooms);
    case Game::domino: return name_in(t.dom_rooms);
  }
  return std::nullopt;
}

std::string_view game_word(requests::TableRef::Game game) {
  using Game = requests::TableRef::Game;
  switch (game) {
    case Game::poker: return "poker";
    case Game::blackjack: return "blackjack";
    case Game::craps: return "craps";
    case Game::baccarat: return "baccarat";
    case Game::roulette: return "roulette";
    case Game::domino: return "dominó";
  }
  return "poker";
}

}  // namespace

Room* find_table(Tables& t, std::uint64_t id) {
  // Casting to const picks the other overload, without which this would call itself. Casting the
  // result back is sound because the tables passed in were not const.
  return const_cast<Room*>(find_table(static_cast<const Tables&>(t), id));
}

const Room* find_table(const Tables& t, std::uint64_t id) {
  // Cash tables are tried first by key; only an id not found there costs a walk through the
  // tournaments. Callers get a pointer into the stored room, so it must not be used after that
  // table is erased.
  if (auto it = t.tables.find(id); it != t.tables.end()) return &it->second;
  for (const auto& [tid, tourney] : t.tourneys) {
    if (const Room* room = tourney.table(id)) return room;
  }
  return nullptr;
}

std::vector<poker::LobbyRow> lobby_rows(const Tables& t) {
  std::vector<poker::LobbyRow> rows;
  rows.reserve(t.tables.size());
  for (const auto& [id, room] : t.tables) rows.push_back(room.lobby_entry());
  return rows;
}

std::vector<std::uint64_t> tables_with_member(const std::map<std::uint64_t, Room>& tables, std::string_view name) {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, room] : tables) {
    if (room.seat_of(name)) ids.push_back(id);
  }
  return ids;
}

// Tells whether the member may emote now and, if so, records the time. A refused try leaves the
// old time in place, so repeated tries do not lengthen the wait.
bool emote_turn(State& state, std::string_view uid, std::uint64_t now) {
  auto& times = state.emote_times;
  if (times.size() > kEmotesKept) {
    std::erase_if(times, [&](const auto& e) { return poker::sat_sub(now, e.second) >= kEmoteGapMs; });
  }
  auto it = times.find(uid);
  // With a saturating difference, a stored time later than now counts as no time passed, and the
  // emote is held back.
  if (it != times.end() && poker::sat_sub(now, it->second) < kEmoteGapMs) return false;
  if (it != times.end()) it->second = now;
  else times.emplace(std::string(uid), now);
  return true;
}

namespace poker_tables {

Reply lobby(Casino& c, const Asker& who) {
  auto me = my_profile(c, who.uid);
  if (!me) return internal(me.error());
  return poker::PokerMsg(poker::msg::Lobby{lobby_rows(*c.state.tables), std::move(*me)});
}

// The room is built as a local and stored only after every bot is seated, so a failure on the way
// leaves no half-made table behind.
Reply create(Casino& c, const Asker& who, const ts::Create& r) {
  Tables& t = *c.state.tables;
  if (t.tables.size() >= kMostTables) return refuse("this server has as many tables as it can keep; join one");
  if (count_named(t, who.uid) >= kMostTablesEach) {
    return refuse("you can have " + std::to_string(kMostTablesEach) + " tables open at once");
  }
  // The id is used up even if the creation then fails, so a failed attempt leaves a gap in the
  // numbers instead of handing the same id out again.
  const std::uint64_t id = t.next_table_id++;
  auto made = Room::create(id, r.name, std::string(who.uid), r.rules, r.buy_in.min_bb, r.buy_in.max_bb);
  if (!made) return refused(std::move(made).error());
  Room& room = *made;
  for (const auto& [seat, level] : r.bots) {
    std::optional<std::string_view> name;
    // Names come as a separate list of seat and name pairs, matched by seat; a bot without an
    // entry is added with no name given.
    auto named = std::find_if(r.who.begin(), r.who.end(), [s = seat](const auto& w) { return w.first == s; });
    if (named != r.who.end()) name = named->second;
    // What seating the bots reports is for a table nobody sees yet.
    if (auto added = room.add_bot(seat, level, name, who.now, c.env.random); !added) {
      return refused(std::move(added).error());
    }
  }
  // The creator starts watching, and the snapshot and log line are made, while this room is still
  // whole: the emplace below moves it away, after which the reference must not be used.
  poker::PokerMsg snapshot = room.watch(who.uid);
  log::info(kTarget, "poker table made: " + room.name, {{"table", id}});
  t.tables.emplace(id, std::move(room));
  t.table_activity.insert_or_assign(id, who.now);
  return snapshot;
}

Reply watch(Casino& c, const Asker& who, const ts::Watch& r) {
  Room* room = find_table(*c.state.tables, r.table);
  if (!room) return refuse(std::string(kClosed));
  return decorate_view(c, room->watch(who.uid));
}

Reply unwatch(Casino& c, const Asker& who, const ts::Unwatch& r) {
  // A table that has already gone is no error here, since the member is not watching it either
  // way.
  if (Room* room = find_table(*c.state.tables, r.table)) room->unwatch(who.uid);
  return std::monostate{};
}

// Moves chips from the member's bank to a seat. The room takes the seat first, since it may
// refuse; the bank is charged next, and the table's audience hears of it last, after the commit.
Reply sit(Casino& c, const Asker& who, const ts::Sit& r) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(who.uid);
  if (!record) return internal(record.error());
  stored::Record& rec = **record;
  // This check also keeps the subtraction further down from wrapping. With 1,000 in the bank, a
  // buy-in of 1,500 is refused and one of 400 leaves 600.
  if (rec.chips < r.chips) {
    return refuse("you have " + std::to_string(rec.chips) + " chips (take the daily chips in the lobby)");
  }
  const poker::SeatLook look = seat_look(rec);
  Room* room = find_table(*c.state.tables, r.table);
  if (!room) return refuse(std::string(kClosed));
  // Noted before sitting down, so that the undo can tell a member who was already watching from
  // one who was not.
  const bool watching = room->watchers.contains(std::string(who.uid));
  auto out = room->sit(who.uid, who.name, r.seat, r.chips, look, clock_of(c, *room, who));
  if (!out) return refused(std::move(out).error());
  // A seat whose chips could not leave the bank is given up again.
  txn.undo([&c, id = r.table, uid = std::string(who.uid), watching, now = clock_of(c, *room, who)] {
    Room* seated = find_table(*c.state.tables, id);
    if (!seated) return;
    (void)seated->stand(uid, now);
    if (!watching) seated->unwatch(uid);
  });
  rec.chips -= r.chips;
  txn.changed(who.uid);
  // Built after the charge and before the commit, so the reply shows the lowered balance from
  // inside the same transaction.
  auto profile = stored_profile(c, txn, who.uid);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  // Waits for the commit because outcomes that have been sent out cannot be taken back by the
  // undo.
  apply_outcomes(c, r.table, std::move(*out));
  return record_reply(std::move(*profile));
}

Reply stand(Casino& c, const Asker& who, const ts::Stand& r) {
  return command(c, r.table, [&](Room& room) { return room.stand(who.uid, clock_of(c, room, who)); });
}

Reply sit_out(Casino& c, const Asker& who, const ts::SitOut& r) {
  return command(c, r.table, [&](Room& room) { return room.sit_out(who.uid, r.out); });
}

Reply muck(Casino& c, const Asker& who, const ts::Muck& r) {
  return setting(c, r.table, [&](Room& room) { return room.muck(who.uid, r.on); });
}

Reply straddle(Casino& c, const Asker& who, const ts::Straddle& r) {
  return setting(c, r.table, [&](Room& room) { return room.set_straddle(who.uid, r.on); });
}

Reply show_cards(Casino& c, const Asker& who, const ts::ShowCards& r) {
  return command(c, r.table, [&](Room& room) { return room.show_cards(who.uid, r.hand); });
}

Reply rabbit(Casino& c, const Asker& who, const ts::Rabbit& r) {
  return command(c, r.table, [&](Room& room) {
    // Reads the service clock afresh for a cash table, where the other commands use the time the
    // request came in.
    const std::uint64_t now = room.tourney ? c.wall_ms() : c.service_ms();
    return room.rabbit(who.uid, who.name, r.hand, now);
  });
}

// Follows the same order as sit: check the bank, let the room act, register the undo, charge,
// commit, then apply the outcomes.
Reply top_up(Casino& c, const Asker& who, const ts::TopUp& r) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(who.uid);
  if (!record) return internal(record.error());
  stored::Record& rec = **record;
  if (rec.chips < r.chips) return refuse("you have " + std::to_string(rec.chips) + " chips");
  Room* room = find_table(*c.state.tables, r.table);
  if (!room) return refuse(std::string(kClosed));
  auto out = room->top_up(who.uid, r.chips);
  if (!out) return refused(std::move(out).error());
  // Chips that could not leave the bank leave the stack again (a top-up
  // happens between hands, so the stack has not moved since).
  txn.undo([&c, id = r.table, uid = std::string(who.uid), chips = r.chips] {
    Room* topped = find_table(*c.state.tables, id);
    if (!topped) return;
    // The member may have left the seat by then, in which case there is no stack to correct.
    if (const auto seat = topped->seat_of(uid)) {
      if (poker::Seat* s = topped->game.seat(*seat)) s->stack = poker::sat_sub(s->stack, chips);
    }
  });
  rec.chips -= r.chips;
  txn.changed(who.uid);
  auto profile = stored_profile(c, txn, who.uid);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  apply_outcomes(c, r.table, std::move(*out));
  return record_reply(std::move(*profile));
}

Reply act(Casino& c, const Asker& who, const ts::Act& r) {
  return command(c, r.table, [&](Room& room) { return room.act(who.uid, r.hand, r.action, clock_of(c, room, who)); });
}

Reply seed(Casino& c, const Asker& who, const ts::Seed& r) {
  // What the room makes of the seed is not reported: the reply is the same empty one even if there
  // is no such table.
  if (Room* room = find_table(*c.state.tables, r.table)) room->seed(who.uid, r.hand, r.seed);
  return std::monostate{};
}

Reply time_bank(Casino& c, const Asker& who, const ts::TimeBank& r) {
  return command(c, r.table, [&](Room& room) { return room.time_bank(who.uid, clock_of(c, room, who)); });
}

Reply add_bot(Casino& c, const Asker& who, const ts::AddBot& r) {
  // The permission is checked inside the command, so a missing table is reported as closed before
  // the question of who made it arises. The return type is spelled out because the refusal and the
  // room's result are different types.
  return command(c, r.table, [&](Room& room) -> Result<poker::TickOutput, std::string> {
    if (!may_run(room, who)) return fail(std::string("only whoever made the table can add bots"));
    std::optional<std::string_view> name;
    if (r.who) name = *r.who;
    return room.add_bot(r.seat, r.level, name, clock_of(c, room, who), c.env.random);
  });
}

Reply remove_bot(Casino& c, const Asker& who, const ts::RemoveBot& r) {
  return command(c, r.table, [&](Room& room) -> Result<poker::TickOutput, std::string> {
    if (!may_run(room, who)) return fail(std::string("only whoever made the table can take bots away"));
    return room.remove_bot(r.seat);
  });
}

Reply emote(Casino& c, const Asker& who, const ts::Emote& r) {
  Room* room = find_table(*c.state.tables, r.table);
  if (!room) return refuse(std::string(kClosed));
  auto out = room->emote(who.uid, r.emote);
  if (!out) return refused(std::move(out).error());
  // The room judges the emote first, so one it refuses does not use up the member's turn. One that
  // comes too soon is dropped quietly: its outcomes are discarded and the sender gets the ordinary
  // empty reply.
  if (emote_turn(c.state, who.uid, who.now)) apply_outcomes(c, r.table, std::move(*out));
  return std::monostate{};
}

Reply history(Casino& c, const Asker& who, const ts::History& r) {
  Room* room = find_table(*c.state.tables, r.table);
  if (!room) return refuse(std::string(kClosed));
  auto hand = room->history(who.uid, r.hand);
  if (!hand) return refuse("that hand isn't kept any more");
  return poker::PokerMsg(poker::msg::History{r.table, std::move(*hand)});
}

Reply player(Casino& c, const Asker& who, const ts::Player& r) {
  constexpr std::string_view kNobody = "nobody sits there now";
  Room* room = find_table(*c.state.tables, r.table);
  if (!room) return refuse(std::string(kClosed));
  const poker::Seat* seat = room->game.seat(r.seat);
  if (!seat) return refuse(std::string(kNobody));
  const poker::SeatInfo* info = room->info(r.seat);
  const std::uint8_t level = info ? info->level : poker::room::kHumanLevel;
  std::optional<poker::PlayerStats> overall;
  // Bots are recognised by name and no record is looked up for them. For a person whose record
  // cannot be read, the card is still made, just without overall figures.
  if (!poker::room::is_bot_name(seat->name)) {
    if (auto record = db::poker_record(c.env.db, seat->name)) overall = player_card(record->record);
  }
  auto card = room->player_card(r.seat, who.uid, std::move(overall));
  if (!card) return refuse(std::string(kNobody));
  card->mmr = player_rating(c, seat->name, seat->display, level);
  return poker::PokerMsg(poker::msg::Player{r.table, std::move(*card)});
}

// Checks the table, then the member, then blocks, and last the time since the previous invitation.
// Only an invitation that passes them all is stamped and sent, so refused tries do not restart the
// wait.
Reply invite_to_table(Casino& c, const Asker& who, const ts::InviteToTable& r) {
  constexpr std::string_view kNotMember = "they aren't a member here";
  const std::optional<std::string> name = invited_table(*c.state.tables, r.table);
  if (!name) return refuse("that table's closed");
  auto row = db::user(c.env.db, r.uid);
  if (!row) {
    if (row.error().code() == Code::not_found) return refuse(std::string(kNotMember));
    return internal(row.error());
  }
  if (row->bot) return refuse(row->name + " is a bot: add bots from a seat instead");
  // A banned member and the sender's own id get the same words as an unknown id, so the reply does
  // not reveal a ban.
  if (row->banned || r.uid == who.uid) return refuse(std::string(kNotMember));
  auto blocked = db::blocked_either(c.env.db, who.uid, r.uid);
  if (!blocked) return internal(blocked.error());
  if (*blocked) return refuse("you can't invite someone you've blocked (or who blocked you)");

  auto& invites = c.state.invites;
  // The pair has a direction: an invitation from one member to another does not hold up one going
  // the other way.
  const auto pair = std::make_pair(std::string(who.uid), r.uid);
  // An invitation stamped at 100,000 ms blocks a repeat at 119,999 and allows it at 120,000.
  if (auto it = invites.find(pair); it != invites.end() && poker::sat_sub(who.now, it->second) < kInviteGapMs) {
    return refuse("you've just invited them: give them a moment");
  }
  std::erase_if(invites, [&](const auto& e) { return poker::sat_sub(who.now, e.second) >= kInviteKeptMs; });
  invites.insert_or_assign(pair, who.now);
  c.env.sender.to_member(r.uid, poker::PokerMsg(poker::msg::TableInvite{std::string(who.uid), r.table, *name}));
  log::info(kTarget, "poker: invited someone to a table", {{"game", game_word(r.table.game)}});
  return std::monostate{};
}

Reply close(Casino& c, const Asker& who, const ts::Close& r) {
  Tables& t = *c.state.tables;
  auto it = t.tables.find(r.table);
  // Looks only among the cash tables, so a tournament's table cannot be closed by this request,
  // even by someone who may manage tables.
  if (it == t.tables.end()) return refuse("that table has closed (a tournament's tables close when it's over)");
  if (!may_run(it->second, who)) return refuse("only whoever made the table can close it");
  poker::TickOutput out = it->second.close();
  // Copied out before the table is erased. The outcomes are then addressed to this audience, as
  // the id no longer leads to a room.
  const std::set<std::string> audience = it->second.audience();
  // Gone before the stacks reach the banks, so no save counts them as
  // still on the table.
  t.tables.erase(it);
  t.table_activity.erase(r.table);
  apply_outcomes(c, audience, std::move(out));
  return std::monostate{};
}

}  // namespace poker_tables
}  // namespace qev::casino
