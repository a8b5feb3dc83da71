/*
 * Hooks a step onto the transaction that fills a shared slot just before the commit; the caller
 * and the hook both own the slot, so it survives whichever finishes first.
 */
#include "casino/ops/stored_profile.hpp"

#include <string>

#include "casino/casino.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/profile.hpp"

namespace qev::casino {

std::shared_ptr<std::optional<poker::ProfileView>> stored_profile(Casino& c, ledger::Txn& txn, std::string_view uid) {
  auto profile = std::make_shared<std::optional<poker::ProfileView>>();
  txn.before_commit([&c, &txn, profile, id = std::string(uid)] {
    auto record = txn.record(id);
    // A record that cannot be read leaves the slot empty.
    if (!record) return;
    profile->emplace(
        profile_view(c.env.staff, c.env.members, txn.conn(), id, **record, c.held_of()(id), c.wall_ms()));
  });
  return profile;
}

}  // namespace qev::casino
