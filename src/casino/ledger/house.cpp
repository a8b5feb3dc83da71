/*
 * Works out the house's cut of a stake and keeps the counters it feeds, through the caller's Txn
 * and without committing. Chips enter the pool in add_house_take; book_friday_start moves some
 * into the drawn counter, which friday_ended clears as spent or give_back_friday_draw returns to
 * the pool.
 */
#include "casino/ledger/house.hpp"

#include "casino/clock.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ledger/values.hpp"
#include "poker/casino/chips.hpp"

namespace qev::casino::ledger {

using poker::casino::u128;

std::uint64_t take(std::uint64_t stake, std::uint64_t bp) {
  // The 128-bit product keeps a large stake from overflowing. Adding 9,999 rounds up: 150 chips at
  // 50 points give 17,499 / 10,000 = 1.
  return poker::casino::saturate((u128{stake} * bp + 9'999) / 10'000);
}

std::uint64_t round_take(std::uint64_t cost, records::CasinoGame game) {
  const std::uint64_t edge = kHouseEdge[static_cast<std::size_t>(game)];
  // Keno's 250 is cut to 100, so a cost of 1,000 gives 10, not 25.
  return take(cost, edge < kRoundEdgeCap ? edge : kRoundEdgeCap);
}

std::string rake_key(std::uint64_t day) { return std::string(kRakePrefix) + std::to_string(day); }

void add_house_take(Txn& txn, std::uint64_t chips, std::uint64_t wall_ms) {
  if (chips == 0) return;
  set_counter(txn, kFridayPool, poker::sat_add(friday_pool(txn), chips));
  const std::string key = rake_key(day_of(wall_ms));
  set_counter(txn, key, poker::sat_add(counter(txn, key, 0), chips));
}

std::uint64_t friday_pool(Txn& txn) { return counter(txn, kFridayPool, 0); }

std::uint64_t rake_of_day(Txn& txn, std::uint64_t sum, std::uint64_t day) {
  return poker::sat_add(sum, counter(txn, rake_key(day), 0));
}

bool book_friday_start(Txn& txn, std::uint64_t start_ms, std::uint64_t added) {
  const std::string marker = std::to_string(start_ms);
  if (txn.meta(kFridayStarted) == marker) return false;
  txn.set_meta(kFridayStarted, marker);
  const std::uint64_t pool = friday_pool(txn);
  // With a pool of 30,000 and a prize of 150,000, 50,000 is wanted but 30,000 drawn, so the
  // subtraction below cannot wrap.
  const std::uint64_t drawn = std::min(pool, poker::sat_sub(added, kFridayHouseChips));
  // The pool, the marker and the draw land together.
  txn.set_meta_now(kFridayPool, std::to_string(pool - drawn));
  set_counter(txn, kFridayDrawn, drawn);
  return true;
}

void friday_ended(Txn& txn) {
  if (counter(txn, kFridayDrawn, 0) != 0) set_counter(txn, kFridayDrawn, 0);
}

std::uint64_t give_back_friday_draw(Txn& txn) {
  const std::uint64_t drawn = counter(txn, kFridayDrawn, 0);
  // Since the counter is cleared below, a repeated call ends here and credits nothing twice.
  if (drawn == 0) return 0;
  txn.set_meta_now(kFridayPool, std::to_string(poker::sat_add(friday_pool(txn), drawn)));
  set_counter(txn, kFridayDrawn, 0);
  return drawn;
}

}  // namespace qev::casino::ledger
