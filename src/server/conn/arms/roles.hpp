// The dispatcher's arms of roles and moderation: the owner names admins,
// moderators kick and ban, role managers create, change, reorder, delete and
// hand out roles. A member acts only on roles and members strictly below
// their own rank, and nobody grants permissions they do not hold.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <variant>

#include "proto/requests/members.hpp"
#include "server/conn/context.hpp"
#include "server/conn/pending_reply.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxRoles = 100;
inline constexpr std::string_view kKickNotice = "You were kicked from this server.";
inline constexpr std::string_view kBanNotice = "You were banned from this server.";

// What a kick or ban comes to: a refusal, or `ok` at once, or the removal
// under way, answered once it has landed (hub::remove_member).
using Removing = std::variant<Reply, std::shared_ptr<PendingReply>>;

// The rule of a removal, the same when it is asked and where it is stored:
// the right to ban (`ban`) or kick, then a target strictly below the
// remover. Refusals: forbidden "You don't have permission to ban members." /
// "... kick members.", forbidden "You can't remove someone with the same or
// a higher role.".
Check may_remove(Perms perms, Rank remover, Rank target, bool ban);

// Removes a member for good (`ban`) or until they join again: may_remove,
// then the removal: her sessions marked at once; once her requests under
// way have ended, in a fresh act of the remover's session, the database
// (where may_remove is made again over what is stored then, in the store's
// transaction), the hub (the target's connections close) and the home
// service's count, and the answer `ok` once everyone has been told.
// A remover removed meanwhile removes no one and gets banned "You are not a
// member of this server."; one who lost the right or her rank meanwhile
// removes no one and gets may_remove's refusal; a failed store, `internal`
// with its text. A kick of a banned id changes nothing and answers `ok`,
// whether the ban was stored when the kick was asked or only before it
// landed: it never lifts the ban. Neither waits: the reply is given later,
// and the request loop queues it then.
Removing kick_or_ban(Context& cx, std::string_view target, bool ban);

Reply set_role(Context& cx, const requests::SetRole& r);
Removing kick(Context& cx, const requests::Kick& r);
Removing ban(Context& cx, const requests::Ban& r);
Reply create_role(Context& cx, const requests::CreateRole& r);
Reply update_role(Context& cx, const requests::UpdateRole& r);
Reply delete_role(Context& cx, const requests::DeleteRole& r);
Reply set_member_roles(Context& cx, const requests::SetMemberRoles& r);

}  // namespace qev::conn
