#include "server/conn/loop.hpp"

#include "../hub/directory_probe.hpp"
#include "db/invites.hpp"
#include "db/settings.hpp"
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
  EXPECT_EQ(answered(plain, SetVanity{"den"}), "forbidden: You don't have permission to give the community its own link.");
  EXPECT_EQ(answered(owner, SetVanity{"den"}), "claim den");
}

// While short links are on, a new invite (a member's or a bot's) is
// answered by the listing task, which lists it first; a refusal, or any
// invite while the owner has turned short links off, is answered at once.
TEST_F(ConnLoopTest, NewInvitesGoToTheListingTaskWhileShortLinksAreOn) {
  Member& owner = member(MemberRole::owner);
  Member& bot = member(MemberRole::member, /*bot=*/true);
  EXPECT_EQ(answered(owner, CreateInvite{}), "invite_created") << "no home service: short links are off";

  DirectoryProbe home;
  hub().directory.set(home.handle);
  EXPECT_EQ(answered(owner, CreateInvite{}), "listing");
  EXPECT_EQ(answered(owner, CreateBotInvite{}), "listing");
  EXPECT_EQ(answered(bot, CreateInvite{}), "forbidden: Bots can't do that.");

  ASSERT_TRUE(db::meta_set(hub().db, db::key::short_links, "0"));
  EXPECT_EQ(answered(owner, CreateInvite{}), "invite_created");
}

// The request bucket is charged before anything else, so a refused request
// is never handled: not even set_vanity's own checks run.
TEST_F(ConnLoopTest, TheRequestBucketComesFirst) {
  Member& bot = member(MemberRole::admin, /*bot=*/true);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(answered(bot, CreateChannel{.name = "c" + std::to_string(i)}), "ok");
  EXPECT_EQ(answered(bot, SetVanity{"den"}), "rate_limited: Slow down a little.");
  EXPECT_EQ(answered(bot, Ping{1}), "rate_limited: Slow down a little.");
  clock().advance(std::chrono::milliseconds(50));  // one token back
  EXPECT_EQ(answered(bot, Ping{1}), "pong");
}

}  // namespace
}  // namespace qev::conn
