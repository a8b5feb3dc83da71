// A tournament's life before and around its play: creation, registration,
// unregistration, bots, cancelling, watching, and what the request handling
// asks about its entrants.
#include <algorithm>

#include "poker/casino/chips.hpp"
#include "poker/chips.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/tourney/bots.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::poker {

std::uint8_t Entrant::seat_level() const { return bot ? static_cast<std::uint8_t>(*bot) : room::kHumanLevel; }

// Both checks run before anything is built, so a refusal leaves no half-made tournament.
Result<Tourney, std::string> Tourney::create(std::uint64_t id, TourneyRules rules, std::string owner,
                                             std::string host) {
  if (auto valid = tourney::check(rules); !valid) return fail(std::string(valid.error()));
  // The rules' own check leaves the chip ceiling of a table to the tables;
  // a tournament whose tables could not be opened, or whose chips could not
  // all end at one table, would strand its players after taking their
  // buy-ins.
  for (const BlindLevel& l : rules.levels) {
    // set_level later gives these blinds to open tables and ignores what set_rules returns, so an
    // invalid level has to be refused here.
    const Rules table_rules{rules.variant, rules.limit, l.small, l.big, l.ante, rules.seats};
    if (auto valid = validate(table_rules); !valid) return fail(std::string(valid.error()));
  }
  // The product saturates, so a huge stack still compares as too large instead of wrapping to a
  // small number.
  if (sat_mul(rules.stack, rules.max_players) > kMaxTableChips) {
    return fail(std::string("that's more chips than a table can hold"));
  }
  Tourney t;
  t.id = id;
  t.rules = std::move(rules);
  t.owner = std::move(owner);
  t.host = std::move(host);
  return t;
}

// The part of one buy-in that rides on a new entrant's head: a buy-in of 1,000 at 50 percent gives
// 500.
std::uint64_t Tourney::entry_bounty() const {
  return rules.bounty ? casino::mul_div(rules.buy_in, rules.bounty->pct, 100) : 0;
}

// Refusals come before any change. The paid amount is kept with the entrant, as unregister and
// call_off refund exactly that.
Result<void, std::string> Tourney::register_(std::string_view uid, std::string_view name, const SeatLook& look,
                                             std::uint64_t paid, std::uint64_t now_ms,
                                             std::uint64_t& next_table_id, OsRandom& random, TickOutput& out) {
  if (is_registered(uid)) return fail(std::string("you're already registered"));
  // can_register is also false for a full field, so fullness is worked out separately to get its
  // own message, even when registration has closed too.
  const bool full = entrants.size() >= rules.max_players;
  if (!can_register() && !full) return fail(std::string("registration is closed"));
  if (full) return fail(std::string("it's full"));

  entrants.push_back(Entrant{.uid = std::string(uid),
                             .name = std::string(name),
                             .look = look,
                             .paid = paid,
                             .place = std::nullopt,
                             .prize = 0,
                             .bounty = entry_bounty(),
                             .bounties_won = 0,
                             .bot = std::nullopt});
  watchers.emplace(uid);

  // A late entrant starts with the full starting stack and no missed turns, whatever the blind
  // level is by then.
  if (phase == TourneyPhase::running) {
    seat_anywhere(uid, name, look, room::kHumanLevel, rules.stack, 0, next_table_id, out);
  } else if (is_sit_and_go() && entrants.size() >= rules.max_players) {
    // The last seat of a sit-and-go is taken: no need to wait for the tick.
    start_or_cancel(now_ms, next_table_id, random, out);
    return {};
  }
  broadcast_view(out);
  return {};
}

// Possible only before the start. The name stays among the watchers until unwatch removes it.
Result<void, std::string> Tourney::unregister(std::string_view uid, TickOutput& out) {
  if (phase != TourneyPhase::registering) return fail(std::string("it's started: you play until you're out"));
  const auto it = std::find_if(entrants.begin(), entrants.end(), [&](const Entrant& e) { return e.uid == uid; });
  if (it == entrants.end()) return fail(std::string("you aren't registered"));
  // The amount and the uid are taken out first, because erasing the entrant destroys both.
  const std::uint64_t paid = it->paid;
  std::string who = std::move(it->uid);
  entrants.erase(it);
  if (paid > 0) out.results.push_back(result::Cash{std::move(who), paid});
  broadcast_view(out);
  return {};
}

// Checks neither phase nor room, so callers must. The number comes from a counter that goes up
// with each bot, not from the field's size, so a later bot does not repeat an earlier uid. Bots
// pay nothing but still carry a bounty.
void Tourney::append_bot(Level bot_level) {
  const std::uint64_t n = bots_added++;
  entrants.push_back(Entrant{.uid = tourney::bot_uid(id, n),
                             .name = tourney::bot_name(n),
                             .look = SeatLook{"", "", tourney::bot_look_level(bot_level)},
                             .paid = 0,
                             .place = std::nullopt,
                             .prize = 0,
                             .bounty = entry_bounty(),
                             .bounties_won = 0,
                             .bot = bot_level});
}

// Stricter than register_: a running tournament takes no bots, even during its late levels.
// Filling a sit-and-go this way does not start it here.
Result<void, std::string> Tourney::add_bots(Level bot_level, TickOutput& out) {
  if (phase != TourneyPhase::registering || entrants.size() >= rules.max_players) {
    return fail(std::string("bots can join only while it's open, and not past its most players"));
  }
  append_bot(bot_level);
  broadcast_view(out);
  return {};
}

// Refunds each entrant who paid, without looking at the phase: a second call would pay everyone
// twice. The entrants stay listed.
void Tourney::call_off(std::uint64_t now_ms, TickOutput& out) {
  for (const Entrant& e : entrants) {
    if (e.paid > 0) out.results.push_back(result::Cash{e.uid, e.paid});
  }
  phase = TourneyPhase::cancelled;
  ended_ms = now_ms;
  broadcast_view(out);
}

// The phase test also stops a repeated cancel from refunding again, since call_off leaves the
// registering phase.
Result<void, std::string> Tourney::cancel(std::uint64_t now_ms, TickOutput& out) {
  if (phase != TourneyPhase::registering) return fail(std::string("only before it starts"));
  call_off(now_ms, out);
  return {};
}

PokerMsg Tourney::watch(std::string_view name) {
  watchers.emplace(name);
  return msg::Tourney{view_for(name)};
}

// Entrants can't stop watching, not even once knocked out, because they remain in the list.
void Tourney::unwatch(std::string_view name) {
  if (is_registered(name)) return;
  if (const auto it = watchers.find(std::string(name)); it != watchers.end()) watchers.erase(it);
}

// The pointer leads into the entrants, so adding or erasing one can leave it dangling; use it
// before either happens.
Entrant* Tourney::entrant(std::string_view uid) {
  const auto it = std::find_if(entrants.begin(), entrants.end(), [&](const Entrant& e) { return e.uid == uid; });
  return it == entrants.end() ? nullptr : &*it;
}

const Entrant* Tourney::entrant(std::string_view uid) const { return const_cast<Tourney*>(this)->entrant(uid); }

// True for a knocked-out entrant as well, which is why nobody can enter again under the same uid.
bool Tourney::is_registered(std::string_view uid) const { return entrant(uid) != nullptr; }

// eliminate uses this count as the place of the next player out: with five alive, that player
// finishes fifth.
std::size_t Tourney::alive() const {
  return static_cast<std::size_t>(std::count_if(entrants.begin(), entrants.end(), [](const Entrant& e) { return e.alive(); }));
}

// Levels count from 0, so late_levels = 3 admits entrants during levels 0, 1 and 2. Knocked-out
// entrants still count towards max_players, so a bust frees no seat.
bool Tourney::can_register() const {
  const bool open = phase == TourneyPhase::registering ||
                    (phase == TourneyPhase::running && level < rules.late_levels && alive() >= 2);
  return open && entrants.size() < rules.max_players;
}

// This is the buy-in, not the stack at the table, and it drops to 0 once the player has a place or
// the tournament is finished or cancelled.
std::uint64_t Tourney::chips_at_stake(std::string_view name) const {
  if (phase != TourneyPhase::registering && phase != TourneyPhase::running) return 0;
  const Entrant* e = entrant(name);
  return e && e->alive() ? e->paid : 0;
}

}  // namespace qev::poker
