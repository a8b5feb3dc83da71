/*
 * Reads the staff records: log entries, certificates and the table of roles. GmCert is the unusual
 * one, because its defaulted field, role, stands in the middle of required ones. An object may
 * leave it out, but an array has to give it to reach the values behind it.
 */
#include "proto/stored/staff.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

using records::GmRole;

TEST(StoredStaffLog, ReadsAndSkipsUnknownKeys) {
  EXPECT_EQ(read_ok<StaffLog>(R"({"what":"gave 5 chips","note":[1],"by":"Ann","at_ms":17})"),
            (StaffLog{17, "Ann", "gave 5 chips"}));
  // The list keeps the order of the text and is not sorted by time: at_ms 2 stays ahead of 1.
  auto log = read_staff_log(R"([[2,"Bo","b"],{"at_ms":1,"by":"Ann","what":"a"}])");
  ASSERT_TRUE(log.ok()) << log.error().text();
  EXPECT_EQ(*log, (std::vector<StaffLog>{{2, "Bo", "b"}, {1, "Ann", "a"}}));

  expect_refused<StaffLog>({
      {R"({"at_ms":1,"what":"a"})", "missing field `by`"},
      {R"({"at_ms":1,"by":"x","by":"y","what":"a"})", "duplicate field `by`"},
      {R"([1,"Ann"])", "invalid length 2, expected struct StaffLog with 3 elements"},
      {R"({"at_ms":-1,"by":"x","what":"a"})", "invalid value: integer `-1`, expected u64"},
  });
  // The first entry is sound, but the short second one refuses the whole log.
  auto bad = read_staff_log(R"([[1,"a","b"],[2,"c"]])");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid length 2, expected struct StaffLog with 3 elements");
}

TEST(StoredGmCert, RoleDefaultsToGameMaster) {
  // The two times are 1209600000 ms apart, which is 14 days. The reader itself does not compare
  // them.
  auto c = read_gm_cert(R"({"uid":"u","home_owner":true,"issued_ms":1000,"expires_ms":1209601000})");
  ASSERT_TRUE(c.ok()) << c.error().text();
  EXPECT_EQ(*c, (GmCert{"u", true, GmRole::game_master, 1000, 1209601000}));
  EXPECT_EQ(read_ok<GmCert>(R"(["u",false,{"ambassador":null},1,2])").role, GmRole::ambassador);
  EXPECT_EQ(read_ok<GmCert>(R"({"role":"ambassador","expires_ms":2,"issued_ms":1,"home_owner":false,"uid":"u"})"),
            (GmCert{"u", false, GmRole::ambassador, 1, 2}));
}

TEST(StoredGmCert, Refusals) {
  // A null role is not an absent one: it goes to the enum reader, which refuses it. For the
  // lengths, take `["u", false]`: role is filled by its default, issued_ms at index 3 finds
  // nothing, and so 3 is reported although two values were given. With four values it is
  // expires_ms at index 4 that is missing.
  expect_refused<GmCert>({
      {R"({"uid":"u","home_owner":true,"role":null,"issued_ms":1,"expires_ms":2})",
       "expected value"},
      {R"({"uid":"u","home_owner":1,"issued_ms":1,"expires_ms":2})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"uid":"u","home_owner":"true","issued_ms":1,"expires_ms":2})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"uid":"u","home_owner":true,"role":"owner","issued_ms":1,"expires_ms":2})",
       "unknown variant `owner`, expected `game_master` or `ambassador`"},
      {R"({"uid":"u","home_owner":true,"issued_ms":1})", "missing field `expires_ms`"},
      {"[]", "invalid length 0, expected struct GmCert with 5 elements"},
      {R"(["u"])", "invalid length 1, expected struct GmCert with 5 elements"},
      // a defaulted "role" stands before required fields: the count skips it
      {R"(["u", false])", "invalid length 3, expected struct GmCert with 5 elements"},
      {R"(["u",false,"game_master"])", "invalid length 3, expected struct GmCert with 5 elements"},
      {R"(["u",false,"game_master",1])", "invalid length 4, expected struct GmCert with 5 elements"},
      {R"(["u",false,"game_master",1,2,3])", "trailing characters"},
      {R"({"uid":"u","home_owner":true,"issued_ms":1,"expires_ms":2} x)", "trailing characters"},
  });
}

TEST(StoredStaffRoles, AnObjectFromMemberToRole) {
  // "b" is given twice and the later role stands, so ambassador gives way to game_master. Each
  // role may use either enum form.
  auto roles = read_staff_roles(R"({"b":"ambassador","a":{"game_master":null},"b":"game_master"})");
  ASSERT_TRUE(roles.ok()) << roles.error().text();
  EXPECT_EQ(*roles, (StaffRoles{{"a", GmRole::game_master}, {"b", GmRole::game_master}}));
  EXPECT_TRUE(read_staff_roles("{}")->empty());

  auto bad = read_staff_roles(R"({"a":"owner"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "unknown variant `owner`, expected `game_master` or `ambassador`");
  auto list = read_staff_roles(R"(["a"])");
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message, "invalid type: sequence, expected a map");
}

}  // namespace
}  // namespace qev::stored::testing
