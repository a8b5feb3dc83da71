// Bodies of the direct-message and group requests.
#include "proto/requests/groups.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using testing::Reads;
using testing::Refused;

// Each row pairs a JSON text with the value it must read as. A request may be an object whose "op"
// names it, or an array of that name followed by the fields in order.
TEST(GroupRequests, Read) {
  // An empty member list, a repeated member, a negative id and an empty name all read unchanged,
  // so reading sets no such limits.
  const Reads cases[] = {
      {R"({"op":"open_dm","user_id":"u"})", OpenDm{"u"}},
      {R"({"op":"create_group","members":[]})", CreateGroup{}},
      {R"(["create_group",["a","b","a"]])", CreateGroup{{"a", "b", "a"}}},
      {R"({"op":"add_to_group","members":[],"channel_id":3})", AddToGroup{3, {}}},
      {R"(["leave_group",-3])", LeaveGroup{-3}},
      {R"(["rename_group",3,""])", RenameGroup{3, ""}},
  };
  testing::expect_reads(cases);
}

TEST(GroupRequests, Refused) {
  // An empty list reads, but an absent one is a missing field. Lengths leave out the name, so
  // ["rename_group",3] counts as 1.
  const Refused cases[] = {
      {R"({"op":"open_dm"})", "missing field `user_id`"},
      {R"({"op":"open_dm","user_id":"x","user_id":"y"})", "duplicate field `user_id`"},
      {R"({"op":"create_group","members":["x",2]})", "invalid type: integer `2`, expected a string"},
      {R"({"op":"create_group","members":"x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"op":"add_to_group","channel_id":3})", "missing field `members`"},
      {R"(["leave_group"])", "invalid length 0, expected struct variant Request::LeaveGroup with 1 element"},
      {R"({"op":"leave_group"})", "missing field `channel_id`"},
      {R"(["rename_group",3])", "invalid length 1, expected struct variant Request::RenameGroup with 2 elements"},
  };
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
