/*
 * Checks which sessions each sending function reaches, how many times a message is encoded or
 * converted on the way, and when a walk over the sessions counts as large. The first tests share
 * four sessions at different levels, so a wrong filter shows up as a missing or an extra name. The
 * last test starts from an empty fixture and logs in as many members as the limit asks for.
 * Everything is judged by the frames queued on the fake sessions, by the levels a conversion was
 * asked for, or by the batch's mark.
 */
#include "server/hub/send.hpp"

#include "fixture.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/presence.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/soundboard.hpp"
#include "server/hub/views.hpp"
#include "server/hub/visibility.hpp"
#include "server/hub/work_order.hpp"

namespace qev::hub {
namespace {

using namespace testing;

class HubSendTest : public HubTest {
 protected:
  // Sessions of three members: ann twice (levels 11 and 15, without and with
  // groups), bob at 12, cid at 13 without groups.
  void SetUp() override {
    for (const char* id : {"ann", "bob", "cid"}) add_member(id);
    ann11 = &login_quiet("ann", false, 11);
    ann15 = &login_quiet("ann", true, 15);
    bob12 = &login_quiet("bob", true, 12);
    cid13 = &login_quiet("cid", false, 13);
  }
  // Which of the four sessions got exactly one frame (and no other).
  std::vector<std::string> reached() {
    // The cases of a table run one after another on the same sessions, so this relies on frames()
    // handing over only what came since it was last read. ann15 is reached by many cases in a row
    // and still may show one frame at most.
    std::vector<std::string> out;
    // The names come out in this fixed order, so expected lists must be written in it too,
    // whatever order the sender walked in.
    for (auto [name, s] : {std::pair{"ann11", ann11}, {"ann15", ann15}, {"bob12", bob12}, {"cid13", cid13}}) {
      const auto got = s->frames().size();
      EXPECT_LE(got, 1u) << name;
      if (got == 1) out.push_back(name);
    }
    return out;
  }
  FakeSession* ann11 = nullptr;
  FakeSession* ann15 = nullptr;
  FakeSession* bob12 = nullptr;
  FakeSession* cid13 = nullptr;
};

TEST_F(HubSendTest, EachSenderReachesItsSessions) {
  // These two members have three sessions, but only ann15 has groups, so it alone is expected.
  // bob12 has groups as well and stays out because bob is not listed.
  const std::string group[] = {"ann", "cid"};
  struct Case {
    const char* name;
    std::function<void()> send;
    std::vector<std::string> reached;
  } cases[] = {
      {"send_to_user", [&] { send_to_user(hub(), "ann", events::Ok{}); }, {"ann11", "ann15"}},
      {"send_to_user_from_level", [&] { send_to_user_from_level(hub(), "ann", events::Ok{}); }, {"ann15"}},
      {"send_to_user_except", [&] { send_to_user_except(hub(), "ann", ann11->id, events::Ok{}); }, {"ann15"}},
      {"send_to_user_except skips the named session",
       [&] { send_to_user_except(hub(), "ann", ann15->id, events::Ok{}); }, {}},
      {"broadcast", [&] { broadcast(hub(), events::Ok{}); }, {"ann11", "ann15", "bob12", "cid13"}},
      {"broadcast_from_level 13", [&] { broadcast_from_level(hub(), 13, events::Ok{}); }, {"ann15", "cid13"}},
      {"broadcast_casino_clients", [&] { broadcast_casino_clients(hub(), events::Ok{}); },
       {"ann15", "bob12", "cid13"}},
      {"send_to_group_clients", [&] { send_to_group_clients(hub(), group, events::Ok{}); }, {"ann15"}},
      {"send_to_users, a member listed twice gets it once",
       [&] {
         // cid is repeated, and a second frame would fail the limit in reached(). dan has no
         // session and must not keep the others from getting theirs.
         const std::string listed[] = {"cid", "ann", "cid", "dan"};
         send_to_users(hub(), listed, events::Ok{});
       },
       {"ann11", "ann15", "cid13"}},
      {"a member with no session", [&] { send_to_user(hub(), "dan", events::Ok{}); }, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    EXPECT_EQ(reached(), c.reached);
  }
}

TEST_F(HubSendTest, AFanOutEncodesOnceAndSharesTheBytes) {
  broadcast(hub(), events::Typing{7, "ann"});
  const auto a = ann11->frames(), b = bob12->frames();
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // Equal bytes would also come from encoding twice; only a shared buffer shows that the event was
  // encoded once for both sessions.
  EXPECT_TRUE(same_buffer(a[0], b[0]));
  const std::string body = body_of(events::Typing{7, "ann"});
  EXPECT_EQ(frame_bytes(a[0]).substr(kPrefix), body);
  // The prefix holds the body's length in four bytes, highest first. Only the last is filled in
  // here, which is right as long as the body is shorter than 256 bytes.
  const std::string prefix{'\0', '\0', '\0', static_cast<char>(body.size())};
  EXPECT_EQ(frame_bytes(a[0]).substr(0, kPrefix), prefix);
}

TEST_F(HubSendTest, PokerMessagesAreConvertedOncePerLevel) {
  login_quiet("ann", true, 15);  // a second level-15 session
  std::vector<std::uint8_t> asked;
  send_poker_to_user(hub(), "ann", [&](std::uint8_t level) -> std::optional<json::Raw> {
    // Noted before the level is looked at, so a level whose conversion yields nothing is counted
    // as asked too.
    asked.push_back(level);
    if (level < 12) return std::nullopt;  // level 11 cannot show it
    return json::Raw{R"({"op":"x","level":)" + std::to_string(level) + "}"};
  });
  // The order in which the levels are asked is left open here; sorting keeps repeats, so a level
  // converted twice would still fail the comparison.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::uint8_t>{11, 15}));
  EXPECT_TRUE(ann11->frames().empty());
  const auto got = ann15->bodies();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], body_of(events::Poker{json::Raw{R"({"op":"x","level":15})"}}));
  EXPECT_TRUE(bob12->frames().empty());
}

// A poker message whose level-11 form does not exist; every conversion is
// noted.
struct Forms {
  std::vector<std::uint8_t> asked;
  PokerForm form() {
    // The returned function holds a pointer to this object, so the Forms must outlive each send
    // that uses it.
    return [this](std::uint8_t level) -> std::optional<json::Raw> {
      asked.push_back(level);
      if (level < 12) return std::nullopt;
      return json::Raw{R"({"level":)" + std::to_string(level) + "}"};
    };
  }
  static std::string body(std::uint8_t level) {
    return body_of(events::Poker{json::Raw{R"({"level":)" + std::to_string(level) + "}"}});
  }
};

TEST_F(HubSendTest, ATablesAudienceGetsEachLevelsFormConvertedOnce) {
  login_quiet("bob", true, 15);  // bob also at 15, as ann is
  Forms f;
  // The two members have four sessions at three levels: 11 and 15 for ann, 12 and 15 for bob.
  // Level 15 is shared between them and bob is named twice, yet one conversion for each level must
  // do.
  const std::string audience[] = {"bob", "ann", "bob"};
  send_poker_to_users(hub(), audience, f.form());
  std::sort(f.asked.begin(), f.asked.end());
  EXPECT_EQ(f.asked, (std::vector<std::uint8_t>{11, 12, 15})) << "cid's level 13 is not asked: cid is not listed";
  EXPECT_TRUE(ann11->frames().empty());
  EXPECT_EQ(ann15->bodies(), std::vector<std::string>{Forms::body(15)});
  EXPECT_EQ(bob12->bodies(), std::vector<std::string>{Forms::body(12)});
  EXPECT_TRUE(cid13->frames().empty());
}

TEST_F(HubSendTest, APokerBroadcastFromALevelConvertsOnlyForTheLevelsOnline) {
  Forms f;
  broadcast_poker_from_level(hub(), 13, f.form());
  // Compared without sorting, so this also holds the broadcast to asking in rising order of level.
  // Levels 11 and 12 are online but below the limit, and must not be converted for.
  EXPECT_EQ(f.asked, (std::vector<std::uint8_t>{13, 15}));
  EXPECT_EQ(reached(), (std::vector<std::string>{"ann15", "cid13"}));

  Forms none;
  broadcast_poker_from_level(hub(), 14, none.form());
  EXPECT_EQ(none.asked, std::vector<std::uint8_t>{15}) << "nobody online at 14";
}

// Whether a walk over the sessions is member-facing work is decided where
// the frames are queued, one rule for every sender: a walk that queues
// kLargeFanOut frames marks it, one frame short of that does not.
TEST_F(HubTest, EveryWalkOverTheSessionsCountsTowardALargeFanOut) {
  const records::ChannelInfo lounge = add_channel("lounge", records::ChannelKind::voice);
  const records::ChannelInfo news = add_channel("news");
  std::vector<FakeSession*> sessions;
  std::vector<std::string> members;  // each with one session
  // Only adds sessions, up to a total of n, so a later call with a larger n keeps the earlier
  // ones. Each is put in the lounge, because the sound case reaches those in voice with the
  // player. The private roster case captures members by reference and so sees the list as it has
  // grown.
  const auto log_in_up_to = [&](std::size_t n) {
    while (sessions.size() < n) {
      members.push_back(add_member("m" + std::to_string(members.size())));
      sessions.push_back(&login_quiet(members.back()));
      put_in_voice(*sessions.back(), lounge.id);
    }
  };
  struct Case {
    const char* name;
    std::function<void()> walk;
  } cases[] = {
      {"a broadcast", [&] { broadcast(hub(), events::Ok{}); }},
      {"presence",
       [&] {
         // The functions that take the state itself run under a lock held by the caller; those
         // that take the hub are called without one.
         StateLock state(hub().state);
         broadcast_presence_locked(*state, encode_event(events::Ok{}));
       }},
      {"the server's view", [&] { broadcast_server(hub()); }},
      {"a channel change", [&] { broadcast_channel(hub(), news); }},
      {"a public voice channel's roster",
       [&] {
         StateLock state(hub().state);
         broadcast_voice(*state, std::nullopt, events::Ok{});
       }},
      {"a private voice channel's roster",
       [&] {
         StateLock state(hub().state);
         broadcast_voice(*state, members, events::Ok{});
       }},
      {"a sound played",
       [&] { EXPECT_TRUE(play_sound(hub(), sessions.front()->id, "s", "n", "e", 1.0f)); }},
  };
  // Made in a batch of the test's own, which holds the mark to its end.
  const auto marks = [](const Case& c) {
    // Declared before the walk and destroyed after the return value is read, so the mark can still
    // be seen. It ends with this batch, so one case's mark does not carry over into the next.
    quic::PostBatch outer;
    c.walk();
    return member_facing_under_way();
  };
  log_in_up_to(kLargeFanOut - 1);
  for (const Case& c : cases) EXPECT_FALSE(marks(c)) << c.name << ", to one session short";
  // Logs in exactly one more session, which alone must turn the answer for each walk from false to
  // true.
  log_in_up_to(kLargeFanOut);
  for (const Case& c : cases) EXPECT_TRUE(marks(c)) << c.name;
  EXPECT_FALSE(member_facing_under_way());
}

}  // namespace
}  // namespace qev::hub
