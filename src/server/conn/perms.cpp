/*
 * Turns a member's community role and held role ids into a rank and permission bits. Actor and
 * stored_rights gather the same facts and apply the same rules, Actor lazily from the hub's
 * database, stored_rights at once on the caller's connection. For staff both skip the role reads,
 * as neither result depends on them.
 */
#include "server/conn/perms.hpp"

#include <algorithm>

#include "server/hub/hub.hpp"

namespace qev::conn {
namespace {

bool holds_role(std::span<const std::int64_t> held, std::int64_t id) {
  return std::find(held.begin(), held.end(), id) != held.end();
}

}  // namespace

Rank rank_of(records::MemberRole role, std::span<const std::int64_t> held,
             std::span<const records::RoleInfo> roles) {
  if (role == records::MemberRole::owner) return kOwnerRank;
  if (role == records::MemberRole::admin) return kAdminRank;
  // Holding roles at positions 2 and 5 gives 5. A held id absent from `roles` adds nothing, so
  // without a match the rank stays below every position.
  Rank rank = kNoRoleRank;
  for (const auto& r : roles) {
    if (holds_role(held, r.id)) rank = std::max<Rank>(rank, r.position);
  }
  return rank;
}

Rank top_role_position(hub::Hub& hub, std::string_view user) {
  Actor member(hub, user);
  return member.rank();
}

StoredRights stored_rights(db::Conn& conn, std::string_view user, std::span<const records::RoleInfo> roles) {
  const auto row = db::user(conn, user);
  // A banned member still gets the perms and rank of the stored role, so callers must check
  // `member` as well.
  const bool member = row && !row->banned;
  const records::MemberRole role = row ? row->role : records::MemberRole::member;
  if (is_staff(role)) return {member, perm::all, rank_of(role, {}, {})};
  const std::vector<std::int64_t> held = db::member_role_ids(conn, user);
  return {member, perms_of(role, held, roles), rank_of(role, held, roles)};
}

// The outer optional says the read was tried, the inner one whether it gave a row. A failed read
// is kept too, so one request is judged by the same answer throughout.
const std::optional<db::UserRow>& Actor::row() {
  if (!row_) {
    auto read = db::user(hub_.db, user_);
    row_.emplace(read ? std::optional<db::UserRow>(std::move(*read)) : std::nullopt);
  }
  return *row_;
}

records::MemberRole Actor::role() {
  const auto& r = row();
  return r ? r->role : records::MemberRole::member;
}

bool Actor::is_bot() {
  const auto& r = row();
  return r && r->bot;
}

const std::vector<std::int64_t>& Actor::role_ids() {
  if (!role_ids_) role_ids_ = db::member_role_ids(hub_.db, user_);
  return *role_ids_;
}

const std::vector<records::RoleInfo>& Actor::roles() {
  if (!roles_) {
    auto read = db::roles(hub_.db);
    // A failed read is stored as an empty list and not tried again by this Actor.
    roles_ = read ? std::move(*read) : std::vector<records::RoleInfo>{};
  }
  return *roles_;
}

Perms Actor::perms() {
  if (is_staff()) return perm::all;
  return perms_of(role(), role_ids(), roles());
}

Rank Actor::rank() {
  const auto r = role();
  if (is_staff()) return rank_of(r, {}, {});
  return rank_of(r, role_ids(), roles());
}

}  // namespace qev::conn
