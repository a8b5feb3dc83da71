/*
 * Returns the chips that a stop left in open single-player rounds. The stored map is read once
 * into at_risk_left, then each entry is paid in its own transaction and leaves that map only when
 * it lands. Rounds may start once the map has been read, even with entries unpaid, because
 * mark_at_risk adds the unpaid part whenever it rewrites a member's entry.
 */
#include "casino/recovery.hpp"

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/log_targets.hpp"
#include "poker/chips.hpp"

namespace qev::casino {

namespace {

std::uint64_t riding_now(Casino& c, std::string_view uid) {
  auto it = c.state.casino_sessions.find(uid);
  return it == c.state.casino_sessions.end() ? 0 : ledger::riding(it->second);
}

// Gives the member `chips` back and sets the member's entry to what rides
// now. True when it landed.
bool give_back(Casino& c, const std::string& uid, std::uint64_t chips) {
  // The credit and the rewritten entry share one transaction, so a stop between them can't pay the
  // entry twice or lose it.
  ledger::Txn txn = c.txn();
  auto record = txn.record(uid);
  if (record) {
    (*record)->chips = poker::sat_add((*record)->chips, chips);
    txn.changed(uid);
    ledger::mark_at_risk(txn, uid, riding_now(c, uid));
  }
  if (!record || !txn.commit()) return false;
  log::info(kCasinoTarget, "casino: chips riding when the server stopped were given back", {{"chips", chips}});
  return true;
}

}  // namespace

void mark_at_risk(Casino& c, ledger::Txn& txn, std::string_view uid) {
  std::uint64_t chips = riding_now(c, uid);
  // With 200 riding now and 500 still owed, the entry becomes 700; writing 200 alone would lose
  // the 500 at the next restart.
  if (auto it = c.state.at_risk_left.find(uid); it != c.state.at_risk_left.end()) {
    chips = poker::sat_add(chips, it->second);
  }
  ledger::mark_at_risk(txn, uid, chips);
}

void recover(Casino& c) {
  {
    ledger::Txn txn = c.txn();
    const std::uint64_t back = ledger::give_back_friday_draw(txn);
    if (txn.commit() && back > 0) {
      log::info("qev_server::poker", "Qev Friday Night was cut short by the restart: its prize went back to the pool",
                {{"chips", back}});
    }
  }
  retry_at_risk(c);
}

void retry_at_risk(Casino& c) {
  if (!c.state.at_risk_returned) {
    ledger::ChipsByMember stored;
    {
      ledger::Txn txn = c.txn();
      stored = ledger::at_risk(txn);
      if (!txn.commit()) return;  // unknown yet: rounds stay refused
    }
    c.state.at_risk_left = std::move(stored);
    c.state.at_risk_returned = true;
  }
  for (auto it = c.state.at_risk_left.begin(); it != c.state.at_risk_left.end();) {
    const std::string uid = it->first;
    const std::uint64_t chips = it->second;
    // The entry is owed no more while the transaction writes the new one.
    it = c.state.at_risk_left.erase(it);
    // A failed refund goes back into the map, and std::next steps past it so that it isn't tried
    // again straight away.
    if (!give_back(c, uid, chips)) it = std::next(c.state.at_risk_left.emplace(uid, chips).first);
  }
}

}  // namespace qev::casino
