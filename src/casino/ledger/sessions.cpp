/*
 * Finds or makes a member's session, adds up the chips riding in it, and keeps the stored at-risk
 * map in step through the caller's Txn.
 */
#include "casino/ledger/sessions.hpp"

#include "casino/ledger/txn.hpp"
#include "poker/chips.hpp"
#include "poker/os_random.hpp"

namespace qev::casino::ledger {

CasinoSession& casino_session(Sessions& sessions, std::string_view uid, poker::OsRandom& random) {
  // A seed is drawn only when there is no session, so a known member's committed seed stays.
  if (auto it = sessions.find(uid); it != sessions.end()) return it->second;
  CasinoSession fresh;
  fresh.seed = random.seed();
  return sessions.emplace(std::string(uid), std::move(fresh)).first->second;
}

std::uint64_t riding(const CasinoSession& session) {
  std::uint64_t sum = poker::casino::craps::total_staked(session.craps.bets);
  if (session.blackjack) {
    // A split hand counts each of its bets: hands of 100 and 100 with insurance 50 add 250.
    for (const auto& hand : session.blackjack->hand.hands) sum = poker::sat_add(sum, hand.bet);
    sum = poker::sat_add(sum, session.blackjack->hand.insurance);
  }
  return sum;
}

ChipsByMember at_risk(Txn& txn) { return chips_by_member(txn, kAtRisk); }

void mark_at_risk(Txn& txn, std::string_view uid, std::uint64_t chips) {
  ChipsByMember map = at_risk(txn);
  auto it = map.find(uid);
  if (chips > 0) {
    // An equal amount leaves the map unwritten, as does a 0 for a member without an entry.
    if (it != map.end() && it->second == chips) return;
    map[std::string(uid)] = chips;
  } else {
    if (it == map.end()) return;
    map.erase(it);
  }
  set_chips_by_member(txn, kAtRisk, map);
}

}  // namespace qev::casino::ledger
