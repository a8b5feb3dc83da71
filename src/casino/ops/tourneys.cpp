/*
 * Answers the tournament requests by working on the tournaments kept in the casino's state. Both
 * ways of paying in, register_ and sit_and_go, run through enter, which differs between them only
 * in how the tournament is found and how a short bank is worded. What a tournament reports gathers
 * in a local TickOutput and reaches apply_outcomes only once the step has succeeded, so a refused
 * request sends and pays nothing through it.
 */
#include "casino/ops/tourneys.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/log_targets.hpp"
#include "casino/ops/apply.hpp"
#include "casino/payouts.hpp"
#include "casino/profile.hpp"
#include "casino/staff.hpp"
#include "casino/tables.hpp"
#include "poker/chips.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::casino {

namespace {

constexpr std::string_view kGone = "that tournament is gone";

using poker::Tourney;
using poker::TourneyPhase;

enum class SitAndGo { bomb, bounty };

// Goes by the rules a tournament carries, not by its owner. Since create clears both options, one
// set up by hand never matches either kind.
bool is_kind(const Tourney& t, SitAndGo kind) {
  return kind == SitAndGo::bomb ? t.rules.bomb.has_value() : t.rules.bounty.has_value();
}

// Gives the element inside the map, not a copy, so changes through it are kept; null when the id
// is not there.
Tourney* find(Casino& c, std::uint64_t id) {
  auto& all = c.state.tables->tourneys;
  auto it = all.find(id);
  return it == all.end() ? nullptr : &it->second;
}

// Why `uid` may not enter `t` now, in the order the tournament itself
// checks: already an entrant, registration closed, full.
std::optional<std::string> entry_refusal(const Tourney& t, std::string_view uid) {
  if (t.is_registered(uid)) return "you're already registered";
  // Worked out before the closed check so that a full tournament is called full: with 9 entrants
  // of 9 the next line is passed over, whatever can_register says.
  const bool full = t.entrants.size() >= t.rules.max_players;
  if (!t.can_register() && !full) return "registration is closed";
  if (full) return "it's full";
  return std::nullopt;
}

// Enters the member into the tournament `find()` gives, for `buy_in`
// chips: the record is read and checked (`short_of(chips)` refuses a bank
// without the buy-in), the tournament found (or made), the entry checked,
// the buy-in taken and stored, and only then the entry made, its report
// into `out`. Gives the member's profile as stored.
template <class Short, class Find>
Result<std::pair<Tourney*, poker::ProfileView>, Refusal> enter(Casino& c, const Asker& who, std::uint64_t buy_in,
                                                                Short short_of, Find find_tourney,
                                                                poker::TickOutput& out) {
  const std::string uid(who.uid);
  // The buy-in is held from the save on: the entry it pays for follows.
  const ledger::HeldOf held = [&c, &uid, buy_in](std::string_view id) {
    const std::uint64_t now = c.held_of()(id);
    // Only the entrant's figure is raised: with 200 chips already held and a buy-in of 1,000, the
    // save stores 1,200 as held.
    return id == uid ? poker::sat_add(now, buy_in) : now;
  };
  ledger::Txn txn = c.txn(held);
  auto record = txn.record(uid);
  if (!record) return fail(internal(record.error()));
  stored::Record& rec = **record;
  // Comes before find_tourney, so a member who cannot pay never causes a new sit-and-go to be
  // made. It also keeps the subtraction below from going under zero.
  if (rec.chips < buy_in) return fail(short_of(rec.chips));
  Result<Tourney*, Refusal> found = find_tourney();
  if (!found) return fail(std::move(found).error());
  Tourney& t = **found;
  const poker::SeatLook look = seat_look(rec);
  // The last refusal before any chips move: returning here leaves the record as it was read.
  if (auto refusal = entry_refusal(t, uid)) return fail(refuse(std::move(*refusal)));
  rec.chips -= buy_in;
  txn.changed(uid);
  // No entry exists yet, so a failed save has nothing to undo in the tournament.
  if (auto s = txn.commit(); !s) return fail(not_saved(s.error()));

  Tables& tables = *c.state.tables;
  if (auto entered = t.register_(uid, who.name, look, buy_in, c.wall_ms(), tables.next_table_id, c.env.random, out);
      !entered) {
    // The checks above are the tournament's own, so this does not happen;
    // should it, the buy-in goes back.
    log::error(kTarget, "poker tournament: an entry that was checked was refused: " + entered.error(),
               {{"tourney", t.id}});
    (void)pay(c, uid, buy_in);
    return fail(refuse(std::move(entered).error()));
  }
  // Uses the casino's own held figure, not `held`: the entry now exists and counts for itself, and
  // adding the buy-in again would show it twice.
  return std::make_pair(
      &t, profile_view(c.env.staff, c.env.members, c.env.db, uid, rec, c.held_of()(uid), c.wall_ms()));
}

// A Bomb Pot or Bounty Poker sit-and-go for the member: the stake and the
// bank checked, an open one joined or a new one made.
struct SitAndGoWords {
  SitAndGo kind;
  // The only buy-ins accepted; any other is answered with bad_stake.
  std::span<const std::uint64_t> stakes;
  std::string_view bad_stake;
  // Completed with the buy-in and the bank, as in "this Bomb Pot is 1000 chips to play and you
  // have 250".
  std::string_view costs;  // "this Bomb Pot is "
  std::string_view waiting;
  // The answer when kMostSitAndGos of this kind have not ended.
  std::string_view busy;
  // Stored as the tournament's owner, which is how cancel recognises a sit-and-go.
  std::string_view owner;
  poker::TourneyRules (*rules)(std::uint64_t buy_in, std::uint64_t now_ms);
};

// The stake is checked here, and the rest is left to enter, which calls find_or_make only after
// the bank has passed. The member gets the stored profile as a message of its own, while the reply
// is what watch returns.
Reply sit_and_go(Casino& c, const Asker& who, std::uint64_t buy_in, const SitAndGoWords& w) {
  if (std::find(w.stakes.begin(), w.stakes.end(), buy_in) == w.stakes.end()) return refuse(std::string(w.bad_stake));
  Tables& tables = *c.state.tables;
  const auto short_of = [&](std::uint64_t chips) {
    return refuse(std::string(w.costs) + std::to_string(buy_in) + " chips to play and you have " +
                  std::to_string(chips));
  };
  const auto find_or_make = [&]() -> Result<Tourney*, Refusal> {
    // A full pass of its own before any joining, and blind to the stake: a member waiting in a
    // 100-chip Bomb Pot cannot also enter a 1,000-chip one. One already running does not stand in
    // the way.
    for (const auto& [id, t] : tables.tourneys) {
      if (is_kind(t, w.kind) && t.phase == TourneyPhase::registering && t.is_registered(who.uid)) {
        return fail(refuse(std::string(w.waiting)));
      }
    }
    for (auto& [id, t] : tables.tourneys) {
      if (is_kind(t, w.kind) && t.rules.buy_in == buy_in && t.can_register() && !t.is_registered(who.uid)) {
        return &t;
      }
    }
    // Counts those being played as well as those still filling: with 39 not ended one more may be
    // made, with 40 the member is refused.
    const auto open = std::count_if(tables.tourneys.begin(), tables.tourneys.end(),
                                    [&](const auto& e) { return is_kind(e.second, w.kind) && !e.second.ended_ms; });
    if (static_cast<std::size_t>(open) >= kMostSitAndGos) return fail(refuse(std::string(w.busy)));
    const std::uint64_t id = tables.next_tourney_id++;
    auto made = Tourney::create(id, w.rules(buy_in, c.wall_ms()), std::string(w.owner), "Qev Casino");
    if (!made) return fail(refuse(std::move(made).error()));
    // It stays, open, should this member's entry be refused.
    return &tables.tourneys.emplace(id, std::move(*made)).first->second;
  };
  poker::TickOutput out;
  auto entered = enter(c, who, buy_in, short_of, find_or_make, out);
  if (!entered) return std::move(entered).error();
  auto& [t, profile] = *entered;
  // Put into the entry's own report, so that the single apply_outcomes call below handles both.
  poker::Deliveries::to_player(out, who.uid, poker::msg::Record{std::move(profile), std::nullopt});
  poker::PokerMsg reply = t->watch(who.uid);
  // The 0 stands where a table's id would go: tournament messages are addressed by name.
  apply_outcomes(c, 0, std::move(out));
  return reply;
}

}  // namespace

bool is_regular(const Tourney& t) { return !t.rules.bomb && !t.rules.bounty; }

// Ended tournaments count too, so one that is over still takes up a place under kMostTourneys
// until the tick erases it, a little over two hours later (kRegularKeptMs is 7,200,000 ms).
std::size_t count_regular(const Tables& t) {
  return static_cast<std::size_t>(
      std::count_if(t.tourneys.begin(), t.tourneys.end(), [](const auto& e) { return is_regular(e.second); }));
}

namespace tourneys {

Reply list(Casino& c, const Asker& who) {
  poker::msg::Tourneys m;
  for (const auto& [id, t] : c.state.tables->tourneys) m.list.push_back(t.summary(who.uid));
  return poker::PokerMsg(std::move(m));
}

Reply create(Casino& c, const Asker& who, const ts::TourneyCreate& r) {
  if (!who.may_manage) return refuse("tournaments here are set up by people who can manage the server");
  poker::TourneyRules rules = r.rules;
  // The rules come from the request. Left in, either option would make this a sit-and-go to
  // is_kind and is_regular, outside the limit on regular tournaments and open to sit_and_go's
  // joiners.
  rules.bomb.reset();
  rules.bounty.reset();
  Tables& tables = *c.state.tables;
  if (count_regular(tables) >= kMostTourneys) {
    return refuse("this server keeps " + std::to_string(kMostTourneys) + " tournaments at most");
  }
  // 30 days of 86,400,000 ms make 2,592,000,000; a start exactly that far ahead is still accepted.
  if (rules.start_ms > poker::sat_add(c.wall_ms(), kStartWithinMs)) return refuse("start it within 30 days");
  // The id is spent even if a later step refuses, so ids may have gaps but are not handed out
  // twice.
  const std::uint64_t id = tables.next_tourney_id++;
  auto made = Tourney::create(id, std::move(rules), std::string(who.uid), std::string(who.name));
  if (!made) return refuse(std::move(made).error());
  // Still a local object: it enters the map only after the bots are in, so a refused bot leaves
  // nothing half made in the listing.
  Tourney& t = *made;
  for (const records::Level level : r.bots) {
    poker::TickOutput unseen;  // nobody follows it yet
    if (auto added = t.add_bots(level, unseen); !added) return refuse(std::move(added).error());
  }
  // The reply and the log line must come before the emplace, which moves the tournament out of
  // `t`.
  poker::PokerMsg reply = t.watch(who.uid);
  log::info(kTarget, "poker tournament set up: " + t.rules.name, {{"tourney", id}});
  tables.tourneys.emplace(id, std::move(t));
  return reply;
}

Reply register_(Casino& c, const Asker& who, const ts::TourneyRegister& r) {
  Tourney* t = find(c, r.id);
  if (!t) return refuse(std::string(kGone));
  const std::uint64_t buy_in = t->rules.buy_in;
  const auto short_of = [&](std::uint64_t chips) {
    return refuse("the buy-in is " + std::to_string(buy_in) + " chips and you have " + std::to_string(chips));
  };
  poker::TickOutput out;
  // The tournament is already known, so the finder just hands it back; nothing is made on this
  // path.
  auto entered = enter(c, who, buy_in, short_of, [t]() -> Result<Tourney*, Refusal> { return t; }, out);
  if (!entered) return std::move(entered).error();
  apply_outcomes(c, 0, std::move(out));
  return poker::PokerMsg(poker::msg::Record{std::move(entered->second), std::nullopt});
}

Reply unregister(Casino& c, const Asker& who, const ts::TourneyUnregister& r) {
  Tourney* t = find(c, r.id);
  if (!t) return refuse(std::string(kGone));
  poker::TickOutput out;
  // No record is touched here. The refund travels in `out`, so the chips come back only through
  // the apply_outcomes call below.
  if (auto left = t->unregister(who.uid, out); !left) return refuse(std::move(left).error());
  apply_outcomes(c, 0, std::move(out));
  return std::monostate{};
}

Reply watch(Casino& c, const Asker& who, const ts::TourneyWatch& r) {
  Tourney* t = find(c, r.id);
  if (!t) return refuse(std::string(kGone));
  return t->watch(who.uid);
}

Reply unwatch(Casino& c, const Asker& who, const ts::TourneyUnwatch& r) {
  // An id that is gone is no error: whoever followed it has nothing left to stop following.
  if (Tourney* t = find(c, r.id)) t->unwatch(who.uid);
  return std::monostate{};
}

Reply cancel(Casino& c, const Asker& who, const ts::TourneyCancel& r) {
  Tourney* t = find(c, r.id);
  if (!t) return refuse(std::string(kGone));
  // This and the Friday check come before the one on rights, so that not even a manager can call
  // these off.
  if (t->owner == kBombOwner || t->owner == kBountyOwner) {
    return refuse("a Bomb Pot starts by itself (leave it with Unregister before it does)");
  }
  if (t->owner == kFridayOwner) return refuse("Qev Friday Night happens every week; it can't be called off");
  // The member who set it up may cancel it even without the right to manage any more.
  if (t->owner != who.uid && !who.may_manage) return refuse("only whoever set it up can call it off");
  poker::TickOutput out;
  if (auto cancelled = t->cancel(c.wall_ms(), out); !cancelled) return refuse(std::move(cancelled).error());
  apply_outcomes(c, 0, std::move(out));
  return std::monostate{};
}

Reply time_bomb(Casino& c, const Asker& who, const ts::TimeBomb& r) {
  // The stakes are spelled out in the text as well as listed in BOMB_POT_BUY_INS, so the two must
  // change together.
  static constexpr SitAndGoWords kWords{SitAndGo::bomb,
                                        poker::tourney::BOMB_POT_BUY_INS,
                                        "Bomb Pots are 100, 1,000 or 10,000 chips to play",
                                        "this Bomb Pot is ",
                                        "you're waiting for a Bomb Pot already",
                                        "every Bomb Pot table is busy: try again in a minute",
                                        kBombOwner,
                                        &poker::tourney::bomb_pot_rules};
  return sit_and_go(c, who, r.buy_in, kWords);
}

Reply bounty(Casino& c, const Asker& who, const ts::Bounty& r) {
  // The rules function must set rules.bounty: is_kind looks for nothing else, and without it each
  // request would make another tournament that neither the search nor the limit would see.
  static constexpr SitAndGoWords kWords{SitAndGo::bounty,
                                        poker::tourney::BOUNTY_BUY_INS,
                                        "Bounty Poker is 1,000, 10,000, 50,000 or 100,000 chips to play",
                                        "this Bounty Poker is ",
                                        "you're waiting for a Bounty Poker table already",
                                        "every Bounty Poker table is busy: try again in a minute",
                                        kBountyOwner,
                                        &poker::tourney::bounty_rules};
  return sit_and_go(c, who, r.buy_in, kWords);
}

}  // namespace tourneys
}  // namespace qev::casino
