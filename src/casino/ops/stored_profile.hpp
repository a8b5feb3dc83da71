// The profile a request answers with after changing the member's record:
// the record as its transaction finally stores it, with the chips in play
// at that moment, built inside the transaction just before it commits.
//
// Thread safety: an operation of the casino's executor.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "poker/msg/player.hpp"

namespace qev::casino {

class Casino;
namespace ledger {
class Txn;
}

// Filled in when `txn` commits; empty when it does not. REQUIRES: `txn`
// and `c` outlive the commit.
std::shared_ptr<std::optional<poker::ProfileView>> stored_profile(Casino& c, ledger::Txn& txn, std::string_view uid);

}  // namespace qev::casino
