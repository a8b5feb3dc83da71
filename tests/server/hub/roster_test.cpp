/*
 * Takes members out of voice and checks both what the sessions are sent and what the hub still
 * remembers of the leaver. Each test puts sessions in voice through the fixture, removes them by
 * number, then reads their frames and the state. Time moves only when a test advances the clock,
 * so the age of a memory at the next removal is exact.
 */
#include "server/hub/roster.hpp"

#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;

class HubRosterTest : public HubTest {
 protected:
  void SetUp() override {
    for (const char* id : {"ann", "bob", "cid"}) add_member(id);
    ann = &login_quiet("ann");
    bob = &login_quiet("bob");
    cid = &login_quiet("cid");
  }
  // The lock is a temporary that lasts to the end of the whole expression, so it covers the
  // removal and is free again when the test locks the state itself.
  void remove(VoiceNumber n) { remove_participant(*hub().state.lock(), n, hub().clock->now()); }
  FakeSession *ann = nullptr, *bob = nullptr, *cid = nullptr;
};

TEST_F(HubRosterTest, ALeaverIsAnnouncedToItsAudienceAndRemembered) {
  const VoiceNumber n = put_in_voice(*ann, 5, std::vector<std::string>{"ann", "bob"});
  hub().state.lock()->participants.at(n).self_deaf = true;
  remove(n);
  const std::string removed = body_of(events::VoiceRemoved{value(n), "ann", 5});
  EXPECT_EQ(ann->bodies(), std::vector<std::string>{removed});
  EXPECT_EQ(bob->bodies(), std::vector<std::string>{removed});
  EXPECT_TRUE(cid->frames().empty());
  EXPECT_EQ(ann->voice_cell->load(), 0u);
  auto state = hub().state.lock();
  EXPECT_FALSE(state->sessions.at(ann->id).voice);
  EXPECT_TRUE(state->remembered_flags.at("ann").self_deaf);
  EXPECT_EQ(state->recently_left.at("ann").channel_id, 5);
}

TEST_F(HubRosterTest, OldMemoriesAreForgottenAtTheNextRemoval) {
  remove(put_in_voice(*ann, 5));
  clock().advance(60s);
  remove(put_in_voice(*bob, 6));
  {
    auto state = hub().state.lock();
    EXPECT_FALSE(state->recently_left.contains("ann")) << "60 s on";
    EXPECT_TRUE(state->remembered_flags.contains("ann"));
  }
  clock().advance(840s);  // 900 s after ann left
  // This removal does the forgetting: ann's flags are 60 + 840 = 900 s old and go, bob's are 840 s
  // old and stay.
  remove(put_in_voice(*cid, 7));
  auto state = hub().state.lock();
  EXPECT_FALSE(state->remembered_flags.contains("ann"));
  EXPECT_TRUE(state->remembered_flags.contains("bob"));
  EXPECT_TRUE(state->recently_left.contains("cid"));
}

TEST_F(HubRosterTest, AnEmptyAudienceReachesNobodyAndAnUnknownNumberDoesNothing) {
  remove(put_in_voice(*ann, 5, std::vector<std::string>{}));
  remove(VoiceNumber{12345});
  for (FakeSession* s : {ann, bob, cid}) EXPECT_TRUE(s->frames().empty());
}

}  // namespace
}  // namespace qev::hub
