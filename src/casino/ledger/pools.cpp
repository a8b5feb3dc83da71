/*
 * Reads, feeds and settles the prize pools of the slots, the Reel Row machines and the dragon
 * game, and keeps each member's dragon state. The feeding functions, slots_pool, row_pool_for and
 * feed_dragon_pools, only compute a grown pool; it reaches the transaction when the matching
 * settle function gets it with the round's result. Settling takes out what was won and keeps the
 * pool at or above its floor. Wins are logged in after steps, so a round that is not stored logs
 * none.
 */
#include "casino/ledger/pools.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "casino/ledger/txn.hpp"
#include "proto/json/writer.hpp"
#include "poker/casino/chips.hpp"
#include "poker/casino/reelrow.hpp"
#include "proto/requests/poker/casino.hpp"

namespace qev::casino::ledger {

namespace {

constexpr std::string_view kTarget = "qev_server::poker::casino";

}  // namespace

// The floor serves twice: as the value when none is stored, and as the lower bound for a stored
// one.
std::uint64_t jackpot(Txn& txn) { return std::max(counter(txn, kJackpot, kJackpotFloor), kJackpotFloor); }

void set_jackpot(Txn& txn, std::uint64_t pool) { set_counter(txn, kJackpot, pool); }

std::uint64_t slots_pool(std::uint64_t jackpot, const requests::Bet& bet) {
  using records::Feature;
  if (holds_alternative<requests::bet::Slots>(bet)) return poker::sat_add(jackpot, kJackpotSpin);
  if (const auto* plus = get_if<requests::bet::SlotsPlus>(&bet)) {
    const Feature f = plus->feature;
    // Only these three features add a spin's share; other features, like other kinds of bet, hand
    // the pool back unchanged.
    if (f == Feature::spin || f == Feature::chance || f == Feature::wild) return poker::sat_add(jackpot, kJackpotSpin);
  }
  return jackpot;
}

void settle_jackpot(Txn& txn, const poker::casino::outcome::Slots& slots, std::uint64_t handed) {
  // A win restarts the pool at the floor whatever was handed in; the amount won is not subtracted,
  // unlike in settle_row_pool.
  if (slots.jackpot_won > 0) {
    // A pool that paid out is set back with the payout.
    txn.set_meta_now(kJackpot, std::to_string(kJackpotFloor));
    txn.after([won = slots.jackpot_won] {
      log::info(kTarget, "casino: the Zezovez Edizizo was won", {{"chips", won}});
    });
    return;
  }
  set_jackpot(txn, std::max(handed, kJackpotFloor));
}

bool is_progressive(std::uint8_t machine) {
  // The range check must come first, because the machine number then indexes the prize table.
  return machine < kRowMachines && poker::casino::reelrow::TOP_PRIZES[machine].progressive;
}

std::string row_pool_key(std::uint8_t machine) { return std::string(kRowPoolPrefix) + std::to_string(machine); }

// Here the floor is only the fallback given to counter; settle_row_pool applies it as a lower
// bound before storing.
std::uint64_t row_pool(Txn& txn, std::uint8_t machine) { return counter(txn, row_pool_key(machine), kRowPoolFloor); }

void set_row_pool(Txn& txn, std::uint8_t machine, std::uint64_t pool) {
  set_counter(txn, row_pool_key(machine), pool);
}

std::uint64_t row_pool_for(Txn& txn, std::uint8_t machine, std::uint64_t cost) {
  return poker::sat_add(row_pool(txn, machine), poker::casino::mul_div(cost, kRowPoolShare, 10'000));
}

// Gives the part of a win that comes out of a machine's pool. A machine that is not progressive
// gives 0 even when its bonus has a top prize, so its pool is not charged.
std::uint64_t progressive_won(const poker::casino::Outcome& outcome) {
  namespace o = poker::casino::outcome;
  if (const auto* row = std::get_if<o::Row>(&outcome)) {
    return is_progressive(row->machine) && row->bonus ? row->bonus->top : 0;
  }
  if (const auto* re = std::get_if<o::Remaster>(&outcome)) {
    if (!is_progressive(re->machine)) return 0;
    std::uint64_t won = re->hold ? re->hold->grand_won : 0;
    // One round can win both the hold's grand prize and the bonus's top prize, so the two are
    // added.
    if (re->bonus) won = poker::sat_add(won, re->bonus->top);
    return won;
  }
  return 0;
}

void settle_row_pool(Txn& txn, std::uint8_t machine, std::uint64_t handed, std::uint64_t won) {
  // If the win equals or exceeds the pool, the saturating subtraction gives 0 and the floor takes
  // its place.
  const std::uint64_t pool = std::max(poker::sat_sub(handed, won), kRowPoolFloor);
  if (won == 0) set_row_pool(txn, machine, pool);
  else txn.set_meta_now(row_pool_key(machine), std::to_string(pool));
  if (won > 0) {
    txn.after([won, machine] {
      log::info(kTarget, "casino: a Reel Row progressive jackpot was won", {{"chips", won}, {"machine", machine}});
    });
  }
}

DragonPools dragon_pools(Txn& txn) {
  const DragonPools floors = poker::casino::dragon::new_pools();
  const auto stored = four(txn, kDragonPools);
  if (!stored) return floors;
  DragonPools pools{};
  // Each stored pool is raised to its own floor, so a raised floor takes effect at the next read.
  for (std::size_t i = 0; i < pools.size(); ++i) pools[i] = std::max((*stored)[i], floors[i]);
  return pools;
}

DragonPools feed_dragon_pools(const DragonPools& pools, std::uint64_t cost) {
  const DragonPools shares = poker::casino::dragon::pool_shares(cost);
  DragonPools fed{};
  for (std::size_t i = 0; i < fed.size(); ++i) fed[i] = poker::sat_add(pools[i], shares[i]);
  return fed;
}

void settle_dragon_pools(Txn& txn, DragonPools pools, const poker::casino::outcome::Dragon& dragon) {
  const DragonPools floors = poker::casino::dragon::new_pools();
  // A round without respins counts as four zeros, so the loop takes nothing and the fed pools are
  // stored as they came.
  const std::array<std::uint64_t, 4> won = dragon.respins ? dragon.respins->pooled : std::array<std::uint64_t, 4>{};
  for (std::size_t i = 0; i < pools.size(); ++i) {
    if (won[i] == 0) continue;
    // Only a pool that paid is lowered: with wins of 0, 500, 0 and 0, the second loses 500, down
    // to its floor at most, and the others keep their growth.
    pools[i] = std::max(poker::sat_sub(pools[i], won[i]), floors[i]);
    // The amount and the name are copied into the step because it runs after this function has
    // returned.
    txn.after([w = won[i], name = kDragonPoolNames[i]] {
      log::info(kTarget, "casino: an Rodiz Uzuroz jackpot was won", {{"chips", w}, {"jackpot", name}});
    });
  }
  const bool paid_out = won != std::array<std::uint64_t, 4>{};
  // All four pools share one key, so they are written together even when a single one paid.
  if (paid_out) txn.set_meta_now(kDragonPools, json::to_json(std::vector<std::uint64_t>(pools.begin(), pools.end())));
  else set_four(txn, kDragonPools, pools);
}

// The member id completes the key; set_dragon_state must build it the same way, or the state
// stored would not be found again.
Growths dragon_state(Txn& txn, std::string_view uid) {
  return growths(txn, std::string(kDragonPrefix) + std::string(uid));
}

void set_dragon_state(Txn& txn, std::string_view uid, const Growths& g) {
  set_growths(txn, std::string(kDragonPrefix) + std::string(uid), g);
}

}  // namespace qev::casino::ledger
