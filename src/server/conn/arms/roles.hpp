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

// Removes a member for good (`ban`) or until they join again: the right to
// ban or kick, a target strictly below the actor, then the removal: her
// sessions marked at once; once her requests under way have ended, in a
// fresh act of the remover's session, the database, the hub (the target's
// connections close) and the home service's count, and the answer `ok`.
// A remover removed meanwhile removes no one and gets banned "You are not a
// member of this server."; a failed store, `internal` with its text. A
// kick of a banned id changes nothing and answers `ok`: it never lifts the
// ban. Neither waits: the answer is awaited by the request loop.
Removing kick_or_ban(Context& cx, std::string_view target, bool ban);

Reply set_role(Context& cx, const requests::SetRole& r);
Removing kick(Context& cx, const requests::Kick& r);
Removing ban(Context& cx, const requests::Ban& r);
Reply create_role(Context& cx, const requests::CreateRole& r);
Reply update_role(Context& cx, const requests::UpdateRole& r);
Reply delete_role(Context& cx, const requests::DeleteRole& r);
Reply set_member_roles(Context& cx, const requests::SetMemberRoles& r);

}  // namespace qev::conn
