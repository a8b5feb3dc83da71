#include "casino/ops/tick.hpp"

#include <string>
#include <vector>

#include "base/log.hpp"
#include "casino/bonfire.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/log_targets.hpp"
#include "casino/ops/apply.hpp"
#include "casino/ops/rooms_tick.hpp"
#include "casino/ops/tourneys.hpp"
#include "casino/payouts.hpp"
#include "casino/recovery.hpp"
#include "casino/tables.hpp"
#include "poker/chips.hpp"
#include "poker/room/delivery.hpp"
#include "poker/tourney/friday.hpp"

namespace qev::casino {

namespace {

using poker::TourneyPhase;

bool worth_applying(const poker::TickOutput& out) { return !out.messages.empty() || !out.results.empty(); }

template <class Map>
std::vector<std::uint64_t> ids_of(const Map& map) {
  std::vector<std::uint64_t> ids;
  ids.reserve(map.size());
  for (const auto& [id, value] : map) ids.push_back(id);
  return ids;
}

// The Friday Night: a listed one's prize follows the pool while it takes
// players; the first tick that sees it running books its start against
// the pool (once, even across restarts); one that has ended has spent what
// it drew. Without one registering or running, the next is listed.
void friday(Casino& c, std::uint64_t wall) {
  Tables& t = *c.state.tables;
  ledger::Txn txn = c.txn();
  const std::uint64_t prize = poker::sat_add(ledger::friday_pool(txn), ledger::kFridayHouseChips);
  bool listed = false;
  for (auto& [id, tourney] : t.tourneys) {
    if (tourney.owner != kFridayOwner) continue;
    switch (tourney.phase) {
      case TourneyPhase::registering:
        tourney.rules.added = prize;
        listed = true;
        break;
      case TourneyPhase::running:
        listed = true;
        if (ledger::book_friday_start(txn, tourney.rules.start_ms, tourney.rules.added)) {
          txn.after([id = id, added = tourney.rules.added] {
            log::info(kTarget, "Qev Friday Night started", {{"tourney", id}, {"prize", added}});
          });
        }
        break;
      case TourneyPhase::finished:
      case TourneyPhase::cancelled:
        ledger::friday_ended(txn);
        break;
    }
  }
  // A booking that did not land is tried again by the next tick, its mark
  // read anew from the database.
  (void)txn.commit_in_group();
  if (listed || count_regular(t) >= kMostTourneys) return;
  const std::uint64_t start = poker::tourney::next_friday_ms(wall);
  const std::uint64_t id = t.next_tourney_id++;
  auto made = poker::Tourney::create(id, poker::tourney::friday_rules(start, prize), std::string(kFridayOwner), "Qev");
  if (!made) return;  // tried again, under a new id, by the next tick
  log::info(kTarget, "Qev Friday Night listed", {{"tourney", id}, {"start", start}});
  t.tourneys.emplace(id, std::move(*made));
}

void tick_tourneys(Casino& c, std::uint64_t wall) {
  Tables& t = *c.state.tables;
  for (const std::uint64_t id : ids_of(t.tourneys)) {
    auto it = t.tourneys.find(id);
    if (it == t.tourneys.end()) continue;
    poker::TickOutput out = it->second.tick(wall, t.next_table_id, c.env.random);
    const std::uint64_t kept = is_regular(it->second) ? kRegularKeptMs : kSitAndGoKeptMs;
    if (it->second.ended_ms && poker::sat_sub(wall, *it->second.ended_ms) > kept) t.tourneys.erase(it);
    // The tournament addressed every message by name.
    if (worth_applying(out)) apply_outcomes(c, 0, std::move(out));
  }
}

void tick_tables(Casino& c, std::uint64_t now) {
  Tables& t = *c.state.tables;
  std::vector<std::uint64_t> idle;
  for (const std::uint64_t id : ids_of(t.tables)) {
    auto it = t.tables.find(id);
    if (it == t.tables.end()) continue;
    poker::TickOutput out = it->second.tick(now, c.env.random);
    const bool in_use = !it->second.human_names().empty() || !it->second.watchers.empty();
    if (worth_applying(out)) apply_outcomes(c, id, std::move(out));
    if (in_use) {
      t.table_activity.insert_or_assign(id, now);
      continue;
    }
    const auto used = t.table_activity.find(id);
    if (used != t.table_activity.end() && poker::sat_sub(now, used->second) >= kIdleTableMs) idle.push_back(id);
  }
  for (const std::uint64_t id : idle) {
    auto it = t.tables.find(id);
    if (it == t.tables.end()) continue;
    poker::TickOutput out = it->second.close();
    const std::set<std::string> audience = it->second.audience();
    // Gone before any stack reaches a bank, so no save counts it as still
    // on the table.
    t.tables.erase(it);
    t.table_activity.erase(id);
    apply_outcomes(c, audience, std::move(out));
    log::info(kTarget, "poker table closed: nobody played or watched for half an hour", {{"table", id}});
  }
}

}  // namespace

void tick(Casino& c) {
  // Read before anything runs: every table of this tick is advanced to the
  // same instant.
  const std::uint64_t now = c.service_ms();
  const std::uint64_t wall = c.wall_ms();
  // No record is held between operations: the cache may drop some here.
  c.state.records.trim();
  friday(c, wall);
  retry_at_risk(c);
  tick_tourneys(c, wall);
  tick_rooms(c, now);
  bonfire::tick(c);
  tick_tables(c, now);
  // Payouts that could not be stored are tried again by tick_rooms, which
  // pays every owed payout (the poker tables' too) before the rooms move.
  give_owed_looks(c);
  book_owed_take(c);
  // A flush that fails keeps its values for the next tick.
  (void)c.state.meta.flush(c.env.db);
}

}  // namespace qev::casino
