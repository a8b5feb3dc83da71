#include "casino/payouts.hpp"

#include <string>
#include <vector>

#include "base/log.hpp"
#include "casino/casino.hpp"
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

}  // namespace qev::casino
