/*
 * Runs tables of cases through perms_of, rank_of and outranks, which decide what a member may do
 * and whom they stand above. A member's role and held role ids go in with the list of roles, and a
 * mask or a rank comes out; outranks then compares such a rank with a position. The cases share
 * kRoles, which is constant, so their order doesn't matter.
 */
#include "server/conn/perms.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qev::conn {
namespace {

using records::MemberRole;

const std::vector<records::RoleInfo> kRoles = {
    {.id = 1, .name = "mod", .position = 3, .perms = perm::kick_members | perm::manage_messages},
    {.id = 2, .name = "dj", .position = -2, .perms = perm::move_members},
    {.id = 3, .name = "low", .position = -9, .perms = 0},
};

// Roles 1 and 2 together give 2 | 8 | 1024 = 1034. The staff cases hold no roles, so their full
// mask can't come from the union.
TEST(ConnPerms, StaffHoldEveryBitOthersTheUnionOfTheirRoles) {
  struct Case {
    MemberRole role;
    std::vector<std::int64_t> held;
    Perms want;
  } cases[] = {
      {MemberRole::owner, {}, perm::all},
      {MemberRole::admin, {}, perm::all},
      {MemberRole::member, {}, 0},
      {MemberRole::member, {1}, perm::kick_members | perm::manage_messages},
      {MemberRole::member, {1, 2}, perm::kick_members | perm::manage_messages | perm::move_members},
      {MemberRole::member, {99}, 0},  // a role that no longer exists gives nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.role));
    EXPECT_EQ(perms_of(c.role, c.held, kRoles), c.want);
  }
  // 2047 is bits 0 to 10 all set; giving perm::all another bit means changing this number too.
  EXPECT_EQ(perm::all, 2047u);
}

// Clients send and store masks: each bit keeps its number on the wire.
TEST(ConnPerms, EachBitKeepsItsWireValue) {
  struct Case {
    const char* name;
    Perms bit;
    Perms value;
  } cases[] = {
      {"manage channels", perm::manage_channels, 1},   {"kick members", perm::kick_members, 2},
      {"ban members", perm::ban_members, 4},           {"manage messages", perm::manage_messages, 8},
      {"manage roles", perm::manage_roles, 16},        {"manage server", perm::manage_server, 32},
      {"manage expressions", perm::manage_expressions, 128}, {"mute members", perm::mute_members, 256},
      {"deafen members", perm::deafen_members, 512},   {"move members", perm::move_members, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bit, c.value);
    // A role stored with exactly that mask grants exactly that right.
    const std::vector<records::RoleInfo> roles = {{.id = 1, .name = "r", .position = 1, .perms = c.value}};
    const std::int64_t held[] = {1};
    EXPECT_EQ(perms_of(MemberRole::member, held, roles), c.bit);
  }
}

// Held ids {2, 1, 3} have positions -2, 3 and -9: the highest is in the middle, so taking the
// first or last would fail. {3} alone must give -9, which a search starting from 0 would miss.
TEST(ConnPerms, RankIsTheOwnerThenAdminsThenTheTopHeldPosition) {
  struct Case {
    MemberRole role;
    std::vector<std::int64_t> held;
    Rank want;
  } cases[] = {
      {MemberRole::owner, {1}, kOwnerRank},
      {MemberRole::admin, {}, kAdminRank},
      {MemberRole::member, {2, 1, 3}, 3},
      {MemberRole::member, {3}, -9},
      {MemberRole::member, {}, kNoRoleRank},
  };
  for (const auto& c : cases) EXPECT_EQ(rank_of(c.role, c.held, kRoles), c.want);
}

// The int32 limits are the extreme positions a role can have: an admin's rank must beat even the
// largest, so Rank has to reach past int32, while kNoRoleRank must not beat even the smallest.
TEST(ConnPerms, OutranksIsStrict) {
  struct Case {
    Rank rank;
    std::int32_t position;
    bool want;
  } cases[] = {
      {3, 3, false},
      {3, 2, true},
      {kNoRoleRank, std::numeric_limits<std::int32_t>::min(), false},  // no roles outrank nobody
      {kAdminRank, std::numeric_limits<std::int32_t>::max(), true},
      {kOwnerRank, std::numeric_limits<std::int32_t>::max(), true},
      {-9, -10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rank);
    EXPECT_EQ(outranks(c.rank, c.position), c.want) << c.position;
  }
}

}  // namespace
}  // namespace qev::conn
