/*
 * Checks that inviter_name turns listed invites into InviteCreated records, keeping their order,
 * code and expiry while replacing the creator's id with the name stored for that member. A creator
 * without a usable name still yields a record, just without a name, whereas a failed database read
 * makes the whole call fail.
 */
#include "server/directory/inviters.hpp"

#include <gtest/gtest.h>

#include "db/fixture.hpp"
#include "db/members.hpp"

namespace qev::directory {
namespace {

using records::InviteCreated;
using records::MemberRole;

class InvitersTest : public db::testing::DbTest {
 protected:
  void member(const std::string& id, const std::string& name) {
    auto r = db::upsert_member(db, id, name, MemberRole::member, false, db::testing::kNow);
    ASSERT_TRUE(r.ok()) << r.error();
  }
};

TEST_F(InvitersTest, EachInviteNamesItsCreatorWhenTheCreatorHasANonBlankName) {
  member("ann", " Ann ");
  member("bob", " \t ");
  const std::vector<ListedInvite> listed = {
      {{"AAAA", 1700, std::nullopt}, "ann"},
      {{"BBBB", std::nullopt, "stale"}, "bob"},   // a blank name is no name
      {{"CCCC", std::nullopt, std::nullopt}, "gone"},  // no users row
  };
  auto named = inviter_name(db, listed);
  ASSERT_TRUE(named.ok()) << named.error();
  const std::vector<InviteCreated> expected = {
      {"AAAA", 1700, " Ann "},  // passed on untrimmed
      {"BBBB", std::nullopt, std::nullopt},
      {"CCCC", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(*named, expected);
}

TEST_F(InvitersTest, AFailedReadIsAnErrorNotAMissingName) {
  member("ann", "Ann");
  // With the table renamed, the lookup itself fails although ann was stored, so this error can't
  // be confused with a creator who has no row.
  sql("ALTER TABLE users RENAME TO users_gone");
  auto named = inviter_name(db, {{{"AAAA", std::nullopt, std::nullopt}, "ann"}});
  EXPECT_FALSE(named.ok());
}

}  // namespace
}  // namespace qev::directory
