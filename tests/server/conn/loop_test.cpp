#include "server/conn/loop.hpp"

#include "fixture.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

class ConnLoopTest : public ConnTest {
 protected:
  std::string answered(Member& m, const Request& r) {
    Answer a = answer(*m.state, r);
    if (auto* claim = std::get_if<ClaimVanity>(&a)) return "claim " + claim->code.value_or("(none)");
    if (std::get_if<ListInvite>(&a) != nullptr) return "listing";
    return outcome(std::get<Reply>(a));
  }
};

// The community's own link is claimed outside the dispatcher, so its
// refusals are made here: a bot is refused even with every right.
TEST_F(ConnLoopTest, SetVanityRefusesBotsAndMembersWithoutTheRight) {
  Member& bot_admin = member(MemberRole::admin, /*bot=*/true);
  Member& plain = member();
  Member& owner = member(MemberRole::owner);
  EXPECT_EQ(answered(bot_admin, SetVanity{"den"}), "forbidden: Bots can't do that.");
  EXPECT_TRUE(answered(plain, SetVanity{"den"}).starts_with("forbidden: You don't have permission to "));
  EXPECT_EQ(answered(owner, SetVanity{"den"}), "claim den");
}

}  // namespace
}  // namespace qev::conn
