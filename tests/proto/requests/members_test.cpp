// Bodies of the requests about members, roles and relations.
#include "proto/requests/members.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using records::MemberRole;
using testing::Reads;
using testing::Refused;

// Many rows sit on the edge of a type, so that narrowing a field would break them: 4294967295 for
// a u32, 18446744073709551615 for a u64 and -2147483648 for an i32.
TEST(MemberRequests, Read) {
  // A role can be a plain string or a map of one variant name to null, so "admin" may also arrive
  // as {"admin":null}. In update_role only the id is needed: a field left out, a null `name` or
  // `hoist` and a cut-off array all give UpdateRole{3}. An avatar likewise reads as empty whether
  // it is absent or null. Role lists keep order and repeats, so [5,-5,5] stays three entries.
  const Reads cases[] = {
      {R"({"op":"set_role","user_id":"u","role":"owner"})", SetRole{"u", MemberRole::owner}},
      {R"(["set_role","u",{"admin":null}])", SetRole{"u", MemberRole::admin}},
      {R"(["kick","u"])", Kick{"u"}},
      {R"({"op":"ban","user_id":""})", Ban{""}},
      {R"({"op":"create_role","name":"Mods","color":16711680,"perms":3})", CreateRole{"Mods", 16711680, 3}},
      {R"(["create_role","Mods",4294967295,18446744073709551615,true])",
       CreateRole{"Mods", 4294967295, 18446744073709551615u, true}},
      {R"({"op":"update_role","role_id":3,"name":null,"hoist":null})", UpdateRole{3}},
      {R"(["update_role",3])", UpdateRole{3}},
      {R"(["update_role",3,"n",1,2,false,-2147483648])", UpdateRole{3, "n", 1, 2, false, -2147483648}},
      {R"({"op":"delete_role","role_id":-1})", DeleteRole{-1}},
      {R"({"op":"set_member_roles","user_id":"u","roles":[]})", SetMemberRoles{"u", {}}},
      {R"(["set_member_roles","u",[5,-5,5]])", SetMemberRoles{"u", {5, -5, 5}}},
      {R"({"op":"set_avatar"})", SetAvatar{}},
      {R"(["set_avatar",null])", SetAvatar{}},
      {R"(["set_avatar","f"])", SetAvatar{"f"}},
      {R"(["friend_request","u"])", FriendRequest{"u"}},
      {R"(["friend_accept","u"])", FriendAccept{"u"}},
      {R"(["friend_remove","u"])", FriendRemove{"u"}},
      {R"({"op":"block","user_id":"u"})", Block{"u"}},
      {R"({"op":"unblock","user_id":"x","extra":[1,2]})", Unblock{"x"}},
  };
  testing::expect_reads(cases);
}

// These rows mark where leniency ends, often by changing one detail of a text that the readings
// above accept.
TEST(MemberRequests, Refused) {
  // Variant names are matched by exact case, so `Owner` is unknown. Being optional doesn't make a
  // field nullable: `shift` may be left out of update_role but not set to null, unlike `name`
  // beside it, and `hoist` takes null in update_role but not in create_role. A second `file_id` is
  // refused even though both are null and agree. With `color` and `perms` both absent, the earlier
  // one is named. An empty update_role array reports 6 elements, although the id alone would do.
  const Refused cases[] = {
      {R"({"op":"set_role","user_id":"u","role":"Owner"})",
       "unknown variant `Owner`, expected one of `member`, `admin`, `owner`"},
      {R"({"op":"set_role","user_id":"u","role":2})", "invalid type: integer `2`, expected string or map"},
      {R"({"op":"set_role","user_id":"u","role":null})", "invalid type: null, expected string or map"},
      {R"({"op":"create_role","name":"Mods"})", "missing field `color`"},
      {R"({"op":"create_role","name":"Mods","color":1})", "missing field `perms`"},
      {R"({"op":"create_role","name":"Mods","color":1,"perms":3,"hoist":null})",
       "invalid type: null, expected a boolean"},
      {R"({"op":"create_role","name":"Mods","color":4294967296,"perms":3})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"create_role","name":"Mods","color":1.5,"perms":3})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"op":"create_role","name":"Mods","color":1,"perms":-1})", "invalid value: integer `-1`, expected u64"},
      {R"(["create_role","Mods",16711680])",
       "invalid length 2, expected struct variant Request::CreateRole with 4 elements"},
      {R"(["create_role","Mods",16711680,3,true,0])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"update_role","role_id":3,"shift":null})", "invalid type: null, expected i32"},
      {R"({"op":"update_role","role_id":3,"shift":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"op":"update_role","role_id":"3"})", "invalid type: string \"3\", expected i64"},
      {R"(["update_role"])", "invalid length 0, expected struct variant Request::UpdateRole with 6 elements"},
      {R"({"op":"set_member_roles","user_id":"u"})", "missing field `roles`"},
      {R"({"op":"set_member_roles","user_id":"u","roles":[1,"2"]})", "invalid type: string \"2\", expected i64"},
      {R"({"op":"set_avatar","file_id":null,"file_id":null})", "duplicate field `file_id`"},
      {R"(["set_avatar","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["friend_request"])", "invalid length 0, expected struct variant Request::FriendRequest with 1 element"},
      {R"(["friend_accept","x","y"])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"block","user_id":"x","user_id":"y"})", "duplicate field `user_id`"},
  };
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
