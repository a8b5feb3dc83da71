// The community's permission bits and who holds them: admins and the owner
// hold every bit, everyone else the union of the bits of the roles they
// hold. The connection's checks (server/conn/perms.hpp) and the member
// facts the hub keeps for the casino (server/hub/facts.hpp) both ask here.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "proto/records/community.hpp"

namespace qev::rights {

using Perms = std::uint64_t;

namespace perm {
inline constexpr Perms manage_channels = 1 << 0;
inline constexpr Perms kick_members = 1 << 1;
inline constexpr Perms ban_members = 1 << 2;
inline constexpr Perms manage_messages = 1 << 3;
inline constexpr Perms manage_roles = 1 << 4;
inline constexpr Perms manage_server = 1 << 5;
// Bit 6 belongs to the full mask; no request tests it.
inline constexpr Perms manage_expressions = 1 << 7;
inline constexpr Perms mute_members = 1 << 8;
inline constexpr Perms deafen_members = 1 << 9;
inline constexpr Perms move_members = 1 << 10;
inline constexpr Perms all = 2047;
}  // namespace perm

inline bool is_staff(records::MemberRole role) { return role != records::MemberRole::member; }

// The rights of a member of community role `role` holding the roles
// `held` (ids) among `roles`; an id not among `roles` gives nothing.
Perms perms_of(records::MemberRole role, std::span<const std::int64_t> held,
               std::span<const records::RoleInfo> roles);

}  // namespace qev::rights
