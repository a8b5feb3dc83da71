#include "../fixture.hpp"
#include "server/hub/facts.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

// The facts each session of a member serves the casino from follow every
// change of her roles before the change is answered (the role changes are
// followed from the casino's side end to end, tests/e2e); here a kick and
// a ban, after which her sessions keep nothing of her rights for what they
// still do before they close.
TEST_F(ConnTest, AKickOrABanTakesHerRightsFromEverySessionOfHers) {
  Member& owner = member(MemberRole::owner);
  for (const bool ban : {false, true}) {
    SCOPED_TRACE(ban ? "ban" : "kick");
    Member& ann = member(MemberRole::admin);
    Member& elsewhere = log_in_member(ann.id);
    ASSERT_TRUE(ann.state->facts->get()->may_manage);
    ASSERT_TRUE(elsewhere.state->facts->get()->may_manage);
    EXPECT_EQ(answered(owner, ban ? Request(Ban{ann.id}) : Request(Kick{ann.id})), "ok");
    EXPECT_FALSE(ann.state->facts->get()->may_manage);
    EXPECT_FALSE(elsewhere.state->facts->get()->may_manage);
  }
}

}  // namespace
}  // namespace qev::conn
