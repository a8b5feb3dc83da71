/*
 * Serves the members' requests at the blackjack, dominó, craps, baccarat and roulette tables. Each
 * serve overload unpacks one request type and calls a template that works for any room type, with
 * the Game traits supplying what differs. Rooms are reached through opened or find, which create
 * the house tables on a game's first use. Requests that put chips down open a transaction, read
 * the member's record, let the room judge the call and commit before the room's output is settled.
 * Requests that stake nothing settle the output at once.
 */
#include "casino/ops/casino_tables.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ops/room_games.hpp"
#include "casino/ops/stakes.hpp"
#include "casino/profile.hpp"
#include "casino/staff.hpp"
#include "db/poker.hpp"
#include "poker/casino/domino.hpp"
#include "poker/room/delivery.hpp"
#include "proto/requests/poker/to_server.hpp"

namespace qev::casino::rooms {

namespace {

using poker::TickOutput;
using pt::BacRoom;
using pt::BjRoom;
using pt::CrapsRoom;
using pt::DomRoom;
using pt::RlRoom;

// Members may open blackjack tables up to this many in all, house tables
// included, and dominó tables up to kMostDomTables.
constexpr std::size_t kMostBjTables = 10;
constexpr std::size_t kMostDomTables = 12;
constexpr std::uint64_t kNewBjMin = 10, kNewBjMax = 1'000;
// An ante must equal one of these exactly: 250 and 500 are accepted, 300 is refused.
constexpr std::array<std::uint64_t, 19> kAntes = {10,      25,      50,      100,       250,       500,      1'000,
                                                  2'500,   5'000,   10'000,  25'000,    50'000,    100'000,  250'000,
                                                  500'000, 1'000'000, 2'500'000, 5'000'000, 10'000'000};

// ---- the tables of a game

// The game's tables, its house tables opened first when this is the game's
// first request since the start.
template <class R>
auto& opened(Casino& c, std::uint64_t now) {
  using G = Game<R>;
  Tables& t = *c.state.tables;
  auto& rooms = G::rooms(t);
  std::uint64_t& last = G::last_id(t);
  // The last id doubles as the mark that the house tables exist: zero means not opened yet. With
  // three house tables they take ids 1 to 3, and the first table a member opens becomes 4.
  // Resetting the counter while rooms exist would run the loop again over ids in use.
  if (last != 0) return rooms;
  for (const auto& h : G::house) {
    const std::uint64_t id = ++last;
    if constexpr (std::is_same_v<R, DomRoom>) {
      // The id appears twice: first as the map's key, then as the room's own first constructor
      // argument. Dominó rooms take a kind and one ante where the other games take a lowest and
      // highest bet.
      rooms.try_emplace(id, id, h.name, h.kind, h.ante, now, c.env.random);
    } else {
      rooms.try_emplace(id, id, h.name, h.min_bet, h.max_bet, now, c.env.random);
    }
    // Stamps the opening as the first use, so a house table nobody has watched yet still has a
    // time on record.
    if constexpr (KeepsLastUse<G>) G::last_use(t)[id] = now;
  }
  return rooms;
}

// Goes through opened, so a request naming a house table finds it even when it is the first one of
// its game. The pointer leads into the game's own map and is null for an id that is not there.
template <class R>
R* find(Casino& c, std::uint64_t now, std::uint64_t id) {
  auto& rooms = opened<R>(c, now);
  auto it = rooms.find(id);
  return it == rooms.end() ? nullptr : &it->second;
}

// Takes the member out of the watchers of every table of the game but
// `keep`: a member who watches through these requests watches one table
// per game.
template <class R>
void unwatch_all(Casino& c, std::string_view uid, std::uint64_t keep) {
  // Ids start at 1, so a `keep` of 0 spares no table. This walks the map directly and opens
  // nothing; its callers have already gone through opened or find.
  for (auto& [id, room] : Game<R>::rooms(*c.state.tables)) {
    if (id != keep) room.unwatch(uid);
  }
}

Refusal closed() { return refuse(std::string(kClosed)); }

// Settles a room's answer, or passes its refusal on.
Reply settled(Casino& c, poker::tables::Answer<TickOutput> answer) {
  // A refusal ends here with nothing settled. On success the empty reply only says that the
  // request was carried out; what the room produced goes out through settle.
  if (!answer) return refuse(std::move(answer).error());
  settle(c, std::move(*answer));
  return std::monostate{};
}

// ---- what every game does alike

template <class R>
Reply list(Casino& c, std::uint64_t now) {
  typename Game<R>::List msg;
  for (const auto& [id, room] : opened<R>(c, now)) msg.tables.push_back(room.lobby_entry());
  return poker::PokerMsg(std::move(msg));
}

template <class R>
Reply watch(Casino& c, std::string_view uid, std::uint64_t table, std::uint64_t now) {
  R* room = find<R>(c, now, table);
  // Checked before the member is taken off her other tables, so asking for a table that is gone
  // leaves her watching where she was.
  if (!room) return closed();
  unwatch_all<R>(c, uid, table);
  if constexpr (KeepsLastUse<Game<R>>) Game<R>::last_use(*c.state.tables)[table] = now;
  return poker::PokerMsg(room->watch(uid, now));
}

template <class R>
Reply unwatch(Casino& c, std::string_view uid, std::uint64_t table, std::uint64_t now) {
  // A table that is gone counts as done, since she is no longer watching it either way.
  if (R* room = find<R>(c, now, table)) room->unwatch(uid);
  return std::monostate{};
}

template <class R>
Reply sit(Casino& c, const Asker& who, std::uint64_t table, std::uint8_t seat) {
  const std::string_view uid = who.uid;
  const std::uint64_t now = who.now;
  // A member may hold one seat per game. Every room of this game is searched, not just the one
  // asked for, but the other games are not, so she can sit at blackjack and craps together. The
  // same table and a different one get different refusals.
  for (const auto& [id, room] : opened<R>(c, now)) {
    if (!room.seat_of(uid)) continue;
    if (id == table) return refuse(std::string(pt::kSittingAlready));
    return refuse("you're sitting at " + room.name + " already: stand up there first");
  }
  // Read only for the look shown at the seat. Sitting down stakes nothing, so no transaction is
  // opened.
  auto record = db::poker_record(c.env.db, uid);
  if (!record) return internal(record.error());
  R* room = find<R>(c, now, table);
  if (!room) return closed();
  return settled(c, room->sit(uid, who.name, table_seat_look(record->record), seat, now));
}

template <class R>
Reply leave(Casino& c, std::string_view uid, std::uint64_t table, std::uint64_t now) {
  R* room = find<R>(c, now, table);
  if (!room) return closed();
  // Leaving cannot be refused: the room returns its output directly instead of an answer that may
  // hold an error.
  settle(c, room->leave(uid, now));
  return std::monostate{};
}

template <class R>
Reply bot(Casino& c, std::string_view uid, std::uint64_t table, std::uint8_t seat, bool add, std::uint64_t now) {
  R* room = find<R>(c, now, table);
  if (!room) return closed();
  // Watching is enough to add or remove a bot; a seat is not required.
  if (!room->is_present(uid)) return refuse("sit at the table (or watch it) first");
  if (add) return settled(c, room->add_bot(seat, now, c.env.random));
  return settled(c, room->remove_bot(seat, now));
}

// ---- stakes

// A room call that puts `stake` of the member's chips on the table: the
// stake leaves the record in `txn`, which lands together with the room's
// change or not at all; then the room is put back as it was, its output
// dropped, and the member told the failure. A room's refusal is the reply.
// With no stake nothing is saved and the room's change stands.
template <class R, class Call>
Reply staked(Casino& c, ledger::Txn& txn, std::string_view uid, stored::Record& record, R& room,
             std::uint64_t stake, Call call) {
  // Must come before the call, because it is the unchanged room that has to be restored if the
  // save fails. Without a stake there is nothing to save, so the copy is not taken.
  if (stake > 0) txn.keep(room);
  auto answer = call(room);
  // The record has not been touched yet, so a refused call costs the member nothing.
  if (!answer) return refuse(std::move(answer).error());
  // Held back until the commit has landed. Settling it earlier would send out a bet that a failed
  // save then takes away.
  TickOutput out = std::move(*answer);
  take_stake(c, txn, Game<R>::kind, uid, record, stake);
  // Nothing was changed without a stake: a commit that fails then undoes
  // nothing, and the room's change stands.
  if (auto s = txn.commit(); !s && stake > 0) return not_saved(s.error());
  settle(c, std::move(out));
  return std::monostate{};
}

// Turns a failed read into a refusal ready to be returned. Callers use the pointer only while the
// transaction it came from is still open.
Result<stored::Record*, Refusal> record_of(ledger::Txn& txn, std::string_view uid) {
  auto record = txn.record(uid);
  if (!record) return fail(internal(record.error()));
  return *record;
}

Refusal short_of(std::uint64_t chips, std::uint64_t have) {
  return refuse("that's " + chips_text(chips) + " chips, and you have " + chips_text(have));
}

// A blackjack bet or a dominó stake of `chips`, placed by `call`.
template <class R, class Call>
Reply stake_chips(Casino& c, std::string_view uid, std::uint64_t table, std::uint64_t chips, std::uint64_t now,
                  Call call) {
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return record.error();
  // Staking everything is allowed: with 500 chips a stake of 500 passes and 501 is refused. A
  // stake of 0 passes too and is left to the room to judge.
  if (chips > (*record)->chips) return short_of(chips, (*record)->chips);
  R* room = find<R>(c, now, table);
  if (!room) return closed();
  return staked(c, txn, uid, **record, *room, chips, call);
}

// The whole layout of a member at craps, baccarat or roulette for round
// `round_no`; what it adds to the layout is staked, what it takes off comes
// back through the room's output.
template <class R, class Bets>
Reply layout(Casino& c, std::string_view uid, std::uint64_t table, std::uint64_t round_no, const Bets& bets,
             const poker::Seed& seed, bool ready, std::uint64_t now) {
  using G = Game<R>;
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return record.error();
  R* room = find<R>(c, now, table);
  if (!room) return closed();
  // The client names the round it was betting on. Bets for round 7 that arrive when the room is at
  // round 8 are refused, or they would land on a round the member never saw.
  if (round_no != G::round_no(*room)) return refuse(std::string(G::late));
  // The change is signed and measured against what the member already has down. Going from 300 to
  // 450 gives 150, which is staked; going from 300 to 200 gives -100, so `more` is 0 and staked
  // saves nothing.
  auto change = room->check_bets(uid, bets);
  if (!change) return refuse(std::move(change).error());
  const std::uint64_t more = *change > 0 ? static_cast<std::uint64_t>(*change) : 0;
  if (more > (*record)->chips) {
    return refuse("that's " + chips_text(more) + " more chips on " + std::string(G::on) + ", and you have " +
                  chips_text((*record)->chips));
  }
  // The room gets the complete new layout while only the increase is charged. The captured
  // references are good because staked makes the call before it returns.
  return staked(c, txn, uid, **record, *room, more,
                [&](R& r) { return r.place_bets(uid, bets, seed, ready, now); });
}

Reply bj_act(Casino& c, std::string_view uid, std::uint64_t table, records::BjAction action, std::uint64_t now) {
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return record.error();
  BjRoom* room = find<BjRoom>(c, now, table);
  if (!room) return closed();
  // None and zero differ here. None means the move is not open to her and is refused; zero is a
  // move that costs nothing, which passes the chip check and goes through staked without a save.
  const std::optional<std::uint64_t> stake = room->action_stake(uid, action);
  if (!stake) return refuse("it isn't your turn, or that move isn't open to you now");
  if (*stake > (*record)->chips) return move_short_of(action, *stake, (*record)->chips);
  return staked(c, txn, uid, **record, *room, *stake, [&](BjRoom& r) { return r.act(uid, action, now); });
}

// ---- tables members open

Reply bj_new(Casino& c, std::string_view uid, std::uint64_t now) {
  Tables& t = *c.state.tables;
  auto& rooms = opened<BjRoom>(c, now);
  // The house tables count towards the limit. The check comes before an id is drawn, so a refused
  // request uses up no table number.
  if (rooms.size() >= kMostBjTables) {
    return refuse("this server has as many blackjack tables as it keeps: join one");
  }
  const std::uint64_t id = ++t.bj_last_id;
  BjRoom room(id, "Table " + std::to_string(id), kNewBjMin, kNewBjMax, now, c.env.random);
  // Done while the new room is still outside the map, so she leaves the old tables and only then
  // starts watching the new one.
  unwatch_all<BjRoom>(c, uid, 0);
  // Watching registers her in the room and gives the view to answer with. It must happen before
  // the room is moved into the map, since the local one is not to be used afterwards.
  poker::PokerMsg view(room.watch(uid, now));
  rooms.emplace(id, std::move(room));
  t.bj_last_watched[id] = now;
  log::info(Game<BjRoom>::target, "blackjack: a table was opened", {{"table", id}});
  return view;
}

Reply dom_new(Casino& c, std::string_view uid, records::Kind kind, std::uint64_t ante, std::uint64_t now) {
  Tables& t = *c.state.tables;
  auto& rooms = opened<DomRoom>(c, now);
  // The ante is tested before the table limit, so a wrong ante is reported even when the server is
  // full.
  if (std::find(kAntes.begin(), kAntes.end(), ante) == kAntes.end()) return refuse("pick one of the table antes");
  if (rooms.size() >= kMostDomTables) {
    return refuse("this server has as many dominó tables as it keeps: join one");
  }
  const std::uint64_t id = ++t.dom_last_id;
  DomRoom room(id, "Mesa " + std::to_string(id), kind, ante, now, c.env.random);
  unwatch_all<DomRoom>(c, uid, 0);
  // As with blackjack, the opener watches the table before it enters the map, and the registration
  // moves in with the room. She is not seated: sitting down is a request of its own.
  poker::PokerMsg view(room.watch(uid, now));
  rooms.emplace(id, std::move(room));
  t.dom_last_watched[id] = now;
  log::info(Game<DomRoom>::target, "dominó: a table was opened", {{"table", id}, {"ante", ante}});
  return view;
}

}  // namespace

// ---- blackjack

Reply serve(Casino& c, const Asker& who, const ts::BjTables&) { return list<BjRoom>(c, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::BjWatch& o) { return watch<BjRoom>(c, who.uid, o.table, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::BjUnwatch& o) {
  return unwatch<BjRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::BjSit& o) {
  return sit<BjRoom>(c, who, o.table, o.seat);
}
Reply serve(Casino& c, const Asker& who, const ts::BjLeave& o) { return leave<BjRoom>(c, who.uid, o.table, who.now); }
// The same chips go to stake_chips, which charges them, and to the room's bet, which records them.
// The two must stay equal, or the record and the table would disagree.
Reply serve(Casino& c, const Asker& who, const ts::BjBet& o) {
  return stake_chips<BjRoom>(c, who.uid, o.table, o.chips, who.now,
                             [&](BjRoom& r) { return r.bet(who.uid, o.chips, o.seed, who.now); });
}
Reply serve(Casino& c, const Asker& who, const ts::BjAct& o) { return bj_act(c, who.uid, o.table, o.action, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::BjBot& o) {
  return bot<BjRoom>(c, who.uid, o.table, o.seat, o.add, who.now);
}
// The request carries no choices: each table opened this way takes bets from 10 to 1,000.
Reply serve(Casino& c, const Asker& who, const ts::BjNew&) { return bj_new(c, who.uid, who.now); }

// ---- dominó

Reply serve(Casino& c, const Asker& who, const ts::DomTables&) { return list<DomRoom>(c, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::DomWatch& o) {
  return watch<DomRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::DomUnwatch& o) {
  return unwatch<DomRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::DomSit& o) {
  return sit<DomRoom>(c, who, o.table, o.seat);
}
Reply serve(Casino& c, const Asker& who, const ts::DomLeave& o) {
  return leave<DomRoom>(c, who.uid, o.table, who.now);
}
// In dominó, being ready is what puts the stake down, so it takes the same path as a blackjack bet
// and can fail for lack of chips.
Reply serve(Casino& c, const Asker& who, const ts::DomReady& o) {
  return stake_chips<DomRoom>(c, who.uid, o.table, o.chips, who.now,
                              [&](DomRoom& r) { return r.ready(who.uid, o.chips, o.seed, who.now); });
}
// A move stakes nothing further, so neither record nor transaction is needed. The request's move
// is converted to the game's own form first, and the room decides whether it is this member's to
// play.
Reply serve(Casino& c, const Asker& who, const ts::DomMove& o) {
  DomRoom* room = find<DomRoom>(c, who.now, o.table);
  if (!room) return closed();
  return settled(c, room->play_move(who.uid, poker::casino::domino::from_request(o.mv), who.now));
}
Reply serve(Casino& c, const Asker& who, const ts::DomBot& o) {
  return bot<DomRoom>(c, who.uid, o.table, o.seat, o.add, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::DomNew& o) { return dom_new(c, who.uid, o.kind, o.ante, who.now); }

// ---- craps

Reply serve(Casino& c, const Asker& who, const ts::CrapsTables&) { return list<CrapsRoom>(c, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::CrapsWatch& o) {
  return watch<CrapsRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::CrapsUnwatch& o) {
  return unwatch<CrapsRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::CrapsSit& o) {
  return sit<CrapsRoom>(c, who, o.table, o.seat);
}
Reply serve(Casino& c, const Asker& who, const ts::CrapsLeave& o) {
  return leave<CrapsRoom>(c, who.uid, o.table, who.now);
}
// The roll number is the round the bets belong to, checked in layout.
Reply serve(Casino& c, const Asker& who, const ts::CrapsBets& o) {
  return layout<CrapsRoom>(c, who.uid, o.table, o.roll, o.bets, o.seed, o.ready, who.now);
}
// Throwing costs nothing, so no record is read. The dice use the casino's own random source, and
// the room may refuse the member; whatever the throw wins or loses arrives in the output that
// settled passes on.
Reply serve(Casino& c, const Asker& who, const ts::CrapsThrow& o) {
  CrapsRoom* room = find<CrapsRoom>(c, who.now, o.table);
  if (!room) return closed();
  return settled(c, room->throw_dice(who.uid, who.now, c.env.random));
}
Reply serve(Casino& c, const Asker& who, const ts::CrapsBot& o) {
  return bot<CrapsRoom>(c, who.uid, o.table, o.seat, o.add, who.now);
}

// ---- baccarat

Reply serve(Casino& c, const Asker& who, const ts::BacTables&) { return list<BacRoom>(c, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::BacWatch& o) {
  return watch<BacRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::BacUnwatch& o) {
  return unwatch<BacRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::BacSit& o) {
  return sit<BacRoom>(c, who, o.table, o.seat);
}
Reply serve(Casino& c, const Asker& who, const ts::BacLeave& o) {
  return leave<BacRoom>(c, who.uid, o.table, who.now);
}
// Here the coup number plays the part of the round. The seed and the ready flag travel with the
// bets, so one request both changes the layout and says whether she is done.
Reply serve(Casino& c, const Asker& who, const ts::BacBets& o) {
  return layout<BacRoom>(c, who.uid, o.table, o.coup, o.bets, o.seed, o.ready, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::BacBot& o) {
  return bot<BacRoom>(c, who.uid, o.table, o.seat, o.add, who.now);
}

// ---- roulette

Reply serve(Casino& c, const Asker& who, const ts::RlTables&) { return list<RlRoom>(c, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::RlWatch& o) { return watch<RlRoom>(c, who.uid, o.table, who.now); }
Reply serve(Casino& c, const Asker& who, const ts::RlUnwatch& o) {
  return unwatch<RlRoom>(c, who.uid, o.table, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::RlSit& o) {
  return sit<RlRoom>(c, who, o.table, o.seat);
}
Reply serve(Casino& c, const Asker& who, const ts::RlLeave& o) { return leave<RlRoom>(c, who.uid, o.table, who.now); }
// In this request `chips` is the whole layout, not an amount as in a blackjack bet, and the spin
// number is the round.
Reply serve(Casino& c, const Asker& who, const ts::RlBets& o) {
  return layout<RlRoom>(c, who.uid, o.table, o.spin, o.chips, o.seed, o.ready, who.now);
}
Reply serve(Casino& c, const Asker& who, const ts::RlBot& o) {
  return bot<RlRoom>(c, who.uid, o.table, o.seat, o.add, who.now);
}

}  // namespace qev::casino::rooms
