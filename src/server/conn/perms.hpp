// Who may do what: the eleven permission bits and a member's rights (both
// the community's, proto/rights.hpp, named here as the checks use them) and
// the role hierarchy that decides who may act on whom (the owner above all,
// admins next, then the top position among the roles a member holds;
// without roles, below every position).
//
// The rules are pure functions over the stored facts; Actor reads those
// facts for the member of one request, once each, when first asked.
//
// Thread safety: the pure functions are; an Actor belongs to one request.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/members.hpp"
#include "proto/records/community.hpp"
#include "proto/rights.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

using rights::Perms;
namespace perm = rights::perm;
using rights::is_staff;
using rights::perms_of;

// A member's place in the role hierarchy.
using Rank = std::int64_t;
inline constexpr Rank kOwnerRank = std::numeric_limits<Rank>::max();
inline constexpr Rank kAdminRank = kOwnerRank - 1;
inline constexpr Rank kNoRoleRank = std::numeric_limits<Rank>::min();

// The rank of a member of community role `role` holding the roles `held`
// (ids) among `roles`.
Rank rank_of(records::MemberRole role, std::span<const std::int64_t> held,
             std::span<const records::RoleInfo> roles);

// Whether a member of rank `rank` stands strictly above `position`: admins
// and the owner above every role, a member without roles above none.
inline bool outranks(Rank rank, std::int32_t position) { return rank > position; }

// The rank of any member, read from the database: a missing row counts as
// a plain member, unreadable roles as none held (so that a failure never
// ranks anyone higher).
Rank top_role_position(hub::Hub& hub, std::string_view user);

// A member's rights and rank as stored, read on a connection the caller
// holds locked, among `roles` (read on it too), by Actor's rule: a row that
// is missing or cannot be read counts as a plain member, unreadable roles as
// none held. For a check made where the store it guards happens, in its
// transaction, so that it refuses as the request's own check would.
struct StoredRights {
  bool member = false;  // a row that is not banned
  Perms perms = 0;
  Rank rank = kNoRoleRank;
};
StoredRights stored_rights(db::Conn& conn, std::string_view user, std::span<const records::RoleInfo> roles);

// The member behind one request, read lazily: the row, the role ids and the
// role list are each read at most once. A row that is missing or cannot be
// read counts as a plain member who is not a bot; unreadable roles count as
// none held.
class Actor {
 public:
  Actor(hub::Hub& hub, std::string_view user) : hub_(hub), user_(user) {}

  const std::string& id() const { return user_; }
  // The member's row; none when it is missing or cannot be read.
  const std::optional<db::UserRow>& row();
  records::MemberRole role();  // the stored community role
  bool is_owner() { return role() == records::MemberRole::owner; }
  bool is_staff() { return conn::is_staff(role()); }
  bool is_bot();
  const std::vector<std::int64_t>& role_ids();
  // Every role of the community; empty when they cannot be read.
  const std::vector<records::RoleInfo>& roles();
  Perms perms();
  Rank rank();
  bool holds(Perms bits) { return (perms() & bits) == bits; }
  bool outranks(std::int32_t position) { return conn::outranks(rank(), position); }

 private:
  hub::Hub& hub_;
  std::string user_;
  std::optional<std::optional<db::UserRow>> row_;
  std::optional<std::vector<std::int64_t>> role_ids_;
  std::optional<std::vector<records::RoleInfo>> roles_;
};

}  // namespace qev::conn
