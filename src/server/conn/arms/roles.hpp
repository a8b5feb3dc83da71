// The dispatcher's arms of roles and moderation: the owner names admins,
// moderators kick and ban, role managers create, change, reorder, delete and
// hand out roles. A member acts only on roles and members strictly below
// their own rank, and nobody grants permissions they do not hold.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>
#include <string_view>

#include "proto/requests/members.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxRoles = 100;
inline constexpr std::string_view kKickNotice = "You were kicked from this server.";
inline constexpr std::string_view kBanNotice = "You were banned from this server.";

// Removes a member for good (`ban`) or until they join again: the right to
// ban or kick, a target strictly below the actor, then the database, the
// hub (the target's connections close) and the home service's count.
Reply kick_or_ban(Context& cx, std::string_view target, bool ban);

Reply set_role(Context& cx, const requests::SetRole& r);
Reply kick(Context& cx, const requests::Kick& r);
Reply ban(Context& cx, const requests::Ban& r);
Reply create_role(Context& cx, const requests::CreateRole& r);
Reply update_role(Context& cx, const requests::UpdateRole& r);
Reply delete_role(Context& cx, const requests::DeleteRole& r);
Reply set_member_roles(Context& cx, const requests::SetMemberRoles& r);

}  // namespace qev::conn
