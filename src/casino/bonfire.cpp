/*
 * Runs a recurring prize fire: wagers feed a pool and earn embers, and when its time comes the
 * fire is drawn, the winners are credited and the next round is laid. The live fire and the unpaid
 * prizes are cached in c.state, with the database behind them. feed() changes the fire in memory
 * and marks it dirty, and tick() saves it at intervals, while light() commits prizes, history and
 * the next round together before it replaces the fire in memory. A prize whose record could not be
 * read stays owed until pay_owed() gets it through.
 */
#include "casino/bonfire.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/profile.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "poker/casino/bonfire.hpp"
#include "poker/casino/chips.hpp"
#include "poker/os_random.hpp"
#include "poker/fair.hpp"
#include "poker/msg/poker_msg.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino::bonfire {

namespace {

constexpr std::string_view kTarget = "qev_server::poker::bonfire";
// The client level from which "bonfire_lit" is sent.
constexpr std::uint8_t kBonfireLevel = 12;

stored::Fire new_fire(std::uint64_t round, std::uint64_t pool, std::uint64_t now, poker::OsRandom& random) {
  stored::Fire fire;
  fire.round = round;
  fire.seed = random.seed();
  fire.pool = pool;
  fire.laid_ms = now;
  fire.lit_ms = poker::sat_add(now, kBurnMs);
  return fire;
}

// The prizes owed, read once. A read that failed is not remembered: the
// stored map may well hold some.
ledger::ChipsByMember owed(Casino& c, ledger::Txn& txn) {
  if (c.state.bonfire_owed) return *c.state.bonfire_owed;
  ledger::ChipsByMember stored = ledger::chips_by_member(txn, kOwedKey);
  if (txn.ok()) c.state.bonfire_owed = stored;
  return stored;
}

}  // namespace

// The pointer leads into c.state, so writes through it change the live fire. Missing or unreadable
// text gives a fire of round 1, marked dirty so that tick() will save it.
Result<stored::Fire*> load(Casino& c, ledger::Txn& txn) {
  if (c.state.bonfire) return &*c.state.bonfire;
  const auto text = txn.meta(kFireKey);
  // A read that failed says nothing about the stored fire: laying a new one
  // now would later be saved over it.
  if (!txn.ok()) return fail(Error("reading the Bonfire failed"));
  if (text) {
    if (auto fire = stored::read_fire(*text)) {
      c.state.bonfire = std::move(*fire);
      return &*c.state.bonfire;
    }
  }
  c.state.bonfire = new_fire(1, kFirstPool, c.wall_ms(), c.env.random);
  c.state.bonfire_dirty = true;
  return &*c.state.bonfire;
}

void save(Casino& c) {
  if (c.state.bonfire) {
    ledger::Txn txn = c.txn();
    txn.set_meta(kFireKey, json::to_json(*c.state.bonfire));
    (void)txn.commit();
  }
  c.state.bonfire_dirty = false;
  c.state.bonfire_saved_ms = c.wall_ms();
}

std::vector<stored::BonfireDraw> draws(ledger::Txn& txn) {
  const auto text = txn.meta(kDrawsKey);
  if (!text) return {};
  auto list = stored::read_bonfire_draws(*text);
  return list ? std::move(*list) : std::vector<stored::BonfireDraw>{};
}

Status feed(Casino& c, ledger::Txn& txn, std::string_view uid, std::string_view name, std::uint64_t wagered) {
  auto loaded = load(c, txn);
  if (!loaded) return fail(std::move(loaded).error());
  stored::Fire& fire = **loaded;
  const std::string id(uid);
  // What the round changes, put back should its transaction not land.
  std::optional<std::uint64_t> embers_before;
  if (auto it = fire.embers.find(id); it != fire.embers.end()) embers_before = it->second;
  std::optional<std::string> name_before;
  if (auto it = fire.names.find(id); it != fire.names.end()) name_before = it->second;
  // The captures copy the values before they change below. The dirty flag is the one left by
  // load(), so a newly laid fire remains marked for saving after an undo.
  txn.undo([&c, id, embers_before, name_before, pool = fire.pool, frac = fire.frac,
            dirty = c.state.bonfire_dirty, round = fire.round] {
    // Once another round has replaced this one, the old values no longer belong to the fire in
    // memory.
    if (!c.state.bonfire || c.state.bonfire->round != round) return;
    stored::Fire& f = *c.state.bonfire;
    if (embers_before) f.embers[id] = *embers_before;
    else f.embers.erase(id);
    if (name_before) f.names[id] = *name_before;
    else f.names.erase(id);
    f.pool = pool;
    f.frac = frac;
    c.state.bonfire_dirty = dirty;
  });

  // One ember per full 100 wagered plus one for taking part: 250 gives 3, and a wager under 100
  // still gives 1.
  fire.embers[id] = poker::sat_add(embers_before.value_or(0), wagered / 100 + 1);
  fire.names[id] = std::string(name);
  // One percent of the wager goes to the pool, and what falls short of a whole chip is carried in
  // frac as ten-thousandths. A wager of 250 makes 25,000, so the pool gains 2 and frac keeps
  // 5,000; another 250 makes 30,000 and adds 3. The wide type keeps the multiplication from
  // overflowing.
  const poker::casino::u128 x = poker::casino::u128{wagered} * 100 + fire.frac;
  fire.pool = poker::sat_add(fire.pool, poker::casino::saturate(x / 10'000));
  fire.frac = static_cast<std::uint64_t>(x % 10'000);
  c.state.bonfire_dirty = true;
  return {};
}

Status light(Casino& c) {
  ledger::Txn txn = c.txn();
  auto loaded = load(c, txn);
  if (!loaded) return fail(std::move(loaded).error());
  // A copy, so the fire in memory stays as it was until the commit has succeeded.
  const stored::Fire fire = **loaded;
  const std::uint64_t now = c.wall_ms();

  std::vector<stored::BonfireEntry> entries;
  entries.reserve(fire.embers.size());
  for (const auto& [uid, embers] : fire.embers) {
    auto name = fire.names.find(uid);
    entries.push_back({uid, name == fire.names.end() ? std::string(kSomeone) : name->second, embers});
  }
  stored::BonfireDraw draw = poker::casino::bonfire::draw(fire.round, now, fire.seed, fire.pool, std::move(entries));

  // Every winner's prize lands with the draw; a record that cannot be read
  // keeps its prize owed.
  const ledger::ChipsByMember owing = owed(c, txn);
  ledger::ChipsByMember owed_after = owing;
  for (const stored::BonfireWinner& w : draw.winners) {
    auto record = txn.record(w.uid);
    if (!record) {
      if (!txn.ok()) break;
      // Adds to any older debt: 500 owed and 200 won becomes 700.
      owed_after[w.uid] = poker::sat_add(owed_after[w.uid], w.chips);
      continue;
    }
    (*record)->chips = poker::sat_add((*record)->chips, w.chips);
    txn.changed(w.uid);
    notify_record(c, txn, w.uid);
  }
  if (owed_after != owing) ledger::set_chips_by_member(txn, kOwedKey, owed_after);

  std::vector<stored::BonfireDraw> kept = draws(txn);
  kept.insert(kept.begin(), draw);
  if (kept.size() > kKeptDraws) kept.resize(kKeptDraws);
  txn.set_meta(kDrawsKey, json::to_json(kept));

  stored::Fire next = new_fire(fire.round + 1, poker::sat_add(draw.rollover, kPoolAdded), now, c.env.random);
  txn.set_meta(kFireKey, json::to_json(next));

  txn.after([round = fire.round, pool = fire.pool, entrants = draw.entries.size()] {
    log::info(kTarget, "the Bonfire was lit", {{"round", round}, {"pool", pool}, {"entrants", entrants}});
  });
  txn.after([&c, lit = poker::PokerMsg(poker::msg::BonfireLit{draw})] {
    c.env.sender.broadcast_from(kBonfireLevel, lit);
  });
  if (auto s = txn.commit(); !s) return s;
  // Memory follows only after the commit. If that fails, a fire that was due is still due, and the
  // next tick() tries again.
  c.state.bonfire = std::move(next);
  c.state.bonfire_dirty = false;
  c.state.bonfire_saved_ms = now;
  c.state.bonfire_owed = std::move(owed_after);
  return {};
}

void tick(Casino& c) {
  // Read from the database once; from then on the fire is in memory.
  if (!c.state.bonfire || !c.state.bonfire_owed) {
    ledger::Txn txn = c.txn();
    auto fire = load(c, txn);
    if (!fire) return;
    (void)owed(c, txn);
    // If either part is still missing, the next tick starts over; past this point both optionals
    // hold a value, which the code below relies on.
    if (!txn.commit() || !c.state.bonfire_owed) return;
  }
  if (c.state.bonfire->lit_ms <= c.wall_ms()) {
    (void)light(c);
  } else if (c.state.bonfire_dirty && poker::sat_sub(c.wall_ms(), c.state.bonfire_saved_ms) >= kSaveEveryMs) {
    save(c);
  }
  if (!c.state.bonfire_owed->empty()) pay_owed(c);
}

Reply handle(Casino& c, const Asker& who, bool light_now) {
  const std::uint64_t now = c.wall_ms();
  const bool owner = is_owner_of_the_game(c.env.staff, who, now);
  const bool game_master = !owner && role_of(c.env.staff, c.env.db, who.uid, now) == records::GmRole::game_master;
  // Lighting happens before the view is read, so the reply already shows the new round, with the
  // draw just made as the last one.
  if (light_now) {
    if (!owner && !game_master) {
      return refuse("only the game's owner and Game Masters light the Bonfire early: it lights itself when its "
                    "time comes");
    }
    if (auto lit = light(c); !lit) return not_saved(lit.error());
  }
  ledger::Txn txn = c.txn();
  auto loaded = load(c, txn);
  if (!loaded) return internal(loaded.error());
  const stored::Fire fire = **loaded;
  std::vector<stored::BonfireDraw> past = draws(txn);
  if (auto s = txn.commit(); !s) return internal(s.error());

  poker::BonfireView v;
  v.round = fire.round;
  v.pool = fire.pool;
  v.ms_left = poker::sat_sub(fire.lit_ms, now);
  // The view carries the commitment made from the seed and not the seed itself, since the draw is
  // computed from that seed.
  v.commit = poker::fair::commit(fire.seed);
  for (const auto& [id, embers] : fire.embers) {
    auto name = fire.names.find(id);
    v.top.emplace_back(name == fire.names.end() ? std::string(kSomeone) : name->second, embers);
    v.total_embers = poker::sat_add(v.total_embers, embers);
    if (id == who.uid) v.my_embers = embers;
  }
  v.entrants = fire.embers.size();
  // Most embers first, equal ones by name. The totals above already cover everyone, so cutting the
  // list changes only the rows shown.
  std::stable_sort(v.top.begin(), v.top.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  if (v.top.size() > kTopRows) v.top.resize(kTopRows);
  if (!past.empty()) v.last = std::move(past.front());
  v.can_light = owner || game_master;
  return poker::PokerMsg(poker::msg::Bonfire{std::move(v)});
}

void pay_owed(Casino& c) {
  if (!c.state.bonfire_owed) return;
  // A copy, since the loop erases paid members from the live map.
  const ledger::ChipsByMember owing = *c.state.bonfire_owed;
  for (const auto& [uid, chips] : owing) {
    // One transaction per member, so a failure holds back only that member's prize.
    ledger::Txn txn = c.txn();
    auto record = txn.record(uid);
    if (!record) continue;
    (*record)->chips = poker::sat_add((*record)->chips, chips);
    txn.changed(uid);
    // The stored debt is removed in the same transaction that adds the chips, so the two land
    // together; the copy in memory is cleared only after the commit, which leaves a failed payment
    // to be tried again.
    ledger::ChipsByMember after = ledger::chips_by_member(txn, kOwedKey);
    after.erase(uid);
    ledger::set_chips_by_member(txn, kOwedKey, after);
    notify_record(c, txn, uid);
    if (!txn.commit()) continue;
    c.state.bonfire_owed->erase(uid);
  }
}

}  // namespace qev::casino::bonfire
