#include "casino/payouts.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/clock.hpp"
#include "casino/ledger/house.hpp"
#include "casino/log_targets.hpp"
#include "casino/profile.hpp"
#include "poker/chips.hpp"

namespace qev::casino {

namespace {

// Credits `chips` plus what the member is owed; true when it landed. A
// transaction that does not land puts the owed entry back as it was.
bool land(Casino& c, std::string_view uid, std::uint64_t chips, std::string* failure) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(uid);
  if (!record) {
    if (failure) *failure = record.error().message();
    return false;
  }
  if (auto it = c.state.owed.find(uid); it != c.state.owed.end()) {
    chips = poker::sat_add(chips, it->second);
    // Paid now, so no longer held for the member: the save below stores
    // held without it.
    txn.keep(c.state.owed);
    c.state.owed.erase(it);
  }
  (*record)->chips = poker::sat_add((*record)->chips, chips);
  txn.changed(uid);
  notify_record(c, txn, uid);
  if (auto s = txn.commit(); !s) {
    if (failure) *failure = s.error().message();
    return false;
  }
  return true;
}

}  // namespace

bool pay(Casino& c, std::string_view uid, std::uint64_t chips) {
  std::string failure;
  if (land(c, uid, chips, &failure)) return true;
  std::uint64_t& owed = c.state.owed[std::string(uid)];
  owed = poker::sat_add(owed, chips);
  log::error(kCasinoTarget, "casino: a payout could not be stored: it is owed until it can be",
             {{"chips", chips}, {"error", failure}});
  return false;
}

void pay_owed(Casino& c) {
  if (c.state.owed.empty()) return;
  std::vector<std::string> uids;
  for (const auto& [uid, chips] : c.state.owed) uids.push_back(uid);
  for (const std::string& uid : uids) {
    const auto it = c.state.owed.find(uid);
    const std::uint64_t chips = it == c.state.owed.end() ? 0 : it->second;
    if (land(c, uid, 0, nullptr)) log::info(kCasinoTarget, "casino: an owed payout was stored", {{"chips", chips}});
  }
}

void book_take(Casino& c, ledger::Txn& txn, std::uint64_t chips, std::uint64_t wall_ms) {
  if (chips == 0) return;
  ledger::add_house_take(txn, chips, wall_ms);
  // Runs when the transaction is rolled back and when its group's COMMIT
  // fails: either way the take was not stored, and the chips it stands for
  // are no longer anyone's but the house's.
  txn.undo([&c, chips, day = day_of(wall_ms)] {
    std::uint64_t& owed = c.state.owed_take[day];
    owed = poker::sat_add(owed, chips);
  });
}

void book_owed_take(Casino& c) {
  if (c.state.owed_take.empty()) return;
  constexpr std::uint64_t kDayMs = 86'400'000;
  ledger::Txn txn = c.txn();
  // Owed again, by book_take's undo steps, should this not land.
  const std::map<std::uint64_t, std::uint64_t> owed = std::exchange(c.state.owed_take, {});
  for (const auto& [day, chips] : owed) book_take(c, txn, chips, day * kDayMs);
  if (txn.commit_in_group()) log::info(kCasinoTarget, "casino: the house take owed was booked");
}

}  // namespace qev::casino
