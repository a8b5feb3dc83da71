/*
 * Fills in inviter names with one user lookup per invite, keeping the order of the list; the first
 * failed read abandons the whole result.
 */
#include "server/directory/inviters.hpp"

#include "db/members.hpp"
#include "proto/unicode.hpp"

namespace qev::directory {

Result<std::vector<records::InviteCreated>> inviter_name(db::Db& db, std::vector<ListedInvite> listed) {
  std::vector<records::InviteCreated> out;
  out.reserve(listed.size());
  for (ListedInvite& item : listed) {
    records::InviteCreated invite = std::move(item.invite);
    // Clears a name the invite already carried, so that a missing user or blank name leaves none.
    invite.inviter.reset();
    auto creator = db::user(db, item.created_by);
    if (creator) {
      if (!unicode::trim(creator->name).empty()) invite.inviter = std::move(creator->name);
    } else if (!creator.error().is(Code::not_found)) {
      return fail(std::move(creator).error().context("reading the inviter of a listed invite"));
    }
    out.push_back(std::move(invite));
  }
  return out;
}

}  // namespace qev::directory
