/*
 * Drives set_dnd, set_idle and typing for two sessions of one member and reads what reaches
 * another member, bob. Do-not-disturb holds while either session has it on, idle only while both
 * are idle, and bob hears of it when that combined state flips. Reading a session's frames empties
 * its queue, so each check sees only what came since the one before.
 */
#include "server/hub/conversation.hpp"
#include "server/hub/presence.hpp"

#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;

class HubPresenceTest : public HubTest {
 protected:
  // The conversation as a request resolves it before typing.
  Conversation conversation(std::int64_t id) { return resolve_conversation(hub().db, id).value(); }

  void SetUp() override {
    add_member("ann");
    add_member("bob");
    a1 = &login_quiet("ann");
    a2 = &login_quiet("ann");
    bob = &login_quiet("bob");
    channel = add_channel("general").id;
  }
  FakeSession *a1 = nullptr, *a2 = nullptr, *bob = nullptr;
  std::int64_t channel = 0;
};

TEST_F(HubPresenceTest, DoNotDisturbIsAnnouncedOnlyWhenTheMembersStateChanges) {
  struct Step {
    FakeSession* session;
    bool dnd;
    bool announced;
  } steps[] = {
      {a1, true, true},    // off to on
      {a2, true, false},   // another session joins in
      {a1, false, false},  // a2 keeps it on
      {a2, false, true},   // now off
      {a2, false, false},  // again: nothing
  };
  for (const auto& s : steps) {
    set_dnd(hub(), s.session->id, s.dnd);
    EXPECT_EQ(bob->types(), s.announced ? std::vector<std::string>{"member_upserted"} : std::vector<std::string>{});
  }
}

TEST_F(HubPresenceTest, IdleIsAnnouncedWhenEverySessionIsIdle) {
  set_idle(hub(), a1->id, true);
  EXPECT_TRUE(bob->frames().empty());
  // The lock is a temporary that ends with the statement, so `first` is a copy and no lock is held
  // during the next hub call.
  const Instant first = hub().state.lock()->sessions.at(a1->id).idle_since.value();
  clock().advance(5s);
  set_idle(hub(), a1->id, true);
  EXPECT_EQ(hub().state.lock()->sessions.at(a1->id).idle_since, first) << "the first moment is kept";

  set_idle(hub(), a2->id, true);
  const auto got = bob->bodies();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(member_flag(got[0], "idle"));
  set_idle(hub(), a2->id, true);
  EXPECT_TRUE(bob->frames().empty());
  // One session coming back is enough to end the member's idle state, though a2 is still marked
  // idle.
  set_idle(hub(), a1->id, false);
  EXPECT_EQ(bob->types(), std::vector<std::string>{"member_upserted"});
  EXPECT_FALSE(hub().state.lock()->sessions.at(a1->id).idle_since);
}

TEST_F(HubPresenceTest, TypingIsThrottledPerSessionAndChannel) {
  const std::int64_t other = add_channel("other").id;
  const std::string typed = body_of(events::Typing{channel, "ann"});
  typing(hub(), a1->id, "ann", conversation(channel));
  EXPECT_EQ(bob->bodies(), std::vector<std::string>{typed});
  EXPECT_TRUE(a1->frames().empty()) << "not to the typing session";
  EXPECT_EQ(a2->bodies(), std::vector<std::string>{typed}) << "the member's other session";

  clock().advance(1200ms);
  typing(hub(), a1->id, "ann", conversation(channel));
  EXPECT_TRUE(bob->frames().empty());
  typing(hub(), a1->id, "ann", conversation(other));
  EXPECT_EQ(bob->types(), std::vector<std::string>{"typing"}) << "another channel";
  typing(hub(), a2->id, "ann", conversation(channel));
  EXPECT_EQ(bob->types(), std::vector<std::string>{"typing"}) << "another session";

  clock().advance(300ms);  // 1.5 s after the first
  // The refusal at 1.2 s did not restart the throttle: this call comes only 0.3 s after it, yet
  // goes out because 1.5 s have passed since the last one sent for this session and channel.
  typing(hub(), a1->id, "ann", conversation(channel));
  EXPECT_EQ(bob->types(), std::vector<std::string>{"typing"});
}

TEST_F(HubPresenceTest, AnUnknownSessionChangesAndSendsNothing) {
  // The name and the channel used below are valid, so it is the session id alone that stops the
  // typing event.
  const SessionId gone{999};
  set_dnd(hub(), gone, true);
  set_idle(hub(), gone, true);
  typing(hub(), gone, "ann", conversation(channel));
  EXPECT_TRUE(bob->frames().empty());
}

}  // namespace
}  // namespace qev::hub
