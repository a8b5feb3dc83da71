/*
 * Works out a member's permission mask from their community role and held role ids.
 */
#include "proto/rights.hpp"

#include <algorithm>

namespace qev::rights {

Perms perms_of(records::MemberRole role, std::span<const std::int64_t> held,
               std::span<const records::RoleInfo> roles) {
  if (is_staff(role)) return perm::all;
  Perms perms = 0;
  for (const auto& r : roles) {
    // Roles with bits 2 and 8 give 10; repeated ids change nothing.
    if (std::find(held.begin(), held.end(), r.id) != held.end()) perms |= r.perms;
  }
  return perms;
}

}  // namespace qev::rights
