// The names the home service shows beside listed invites ("invited by ...").
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"

namespace qev::directory {

// An invite as the listing holds it: what goes out, and who made it.
struct ListedInvite {
  records::InviteCreated invite;
  std::string created_by;  // member id
};

// Each invite with `inviter` set to its creator's display name, as stored
// (untrimmed), when the creator has a users row and the name is not blank;
// otherwise without one. A failed read is an error rather than a missing
// name, so a busy database never strips names from a listing.
[[nodiscard]] Result<std::vector<records::InviteCreated>> inviter_name(db::Db& db,
                                                                       std::vector<ListedInvite> listed);

}  // namespace qev::directory
