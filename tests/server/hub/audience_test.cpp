/*
 * Tests who receives a channel's events and who may see a channel. An id is resolved to a direct
 * message, a group or a channel, and that kind decides the readers: the members of the
 * conversation, everyone, or the staff and the holders of a view role. send_to_readers() delivers
 * to the sessions of those readers, while viewer() and reader_ids() answer the same question
 * without sending. The tests also require that an error or an unknown id reaches nobody.
 */
#include "server/hub/audience.hpp"

#include "db/dms.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::ChannelKind;
using records::MemberRole;

// ann: a member; bob: a member holding role R, whose client knows no
// groups; cid: an admin.
class HubAudienceTest : public HubTest {
 protected:
  // The role has to exist before bob can hold it and before the private channel can name it. The
  // second argument of login_quiet() says whether that client knows groups, which is what sets bob
  // apart in the group case.
  void SetUp() override {
    add_member("ann");
    add_member("bob");
    add_member("cid", MemberRole::admin);
    role_r = add_role("R");
    give_roles("bob", {role_r});
    pub = add_channel("pub");
    priv = add_channel("priv", ChannelKind::text, true, {role_r});
    staff_only = add_channel("staff", ChannelKind::voice, true);
    dm = db::open_dm(hub().db, "ann", "bob", clock().unix_ms())->channel_id;
    const std::string others[] = {"bob"};
    group = *db::create_group(hub().db, "ann", others, clock().unix_ms());
    ann = &login_quiet("ann", true);
    bob = &login_quiet("bob", false);
    cid = &login_quiet("cid", true);
  }

  // Who got `typing` for the channel.
  std::vector<std::string> reached(std::int64_t channel_id) {
    send_to_readers(hub(), channel_id, events::Typing{channel_id, "x"});
    std::vector<std::string> out;
    // Reading the frames also empties them, so one call does not see what an earlier one sent. The
    // fixed order here is the order the expected lists must use.
    for (FakeSession* s : {ann, bob, cid}) {
      if (!s->frames().empty()) out.push_back(s->user);
    }
    return out;
  }

  std::int64_t role_r = 0;
  records::ChannelInfo pub, priv, staff_only;
  std::int64_t dm = 0, group = 0;
  FakeSession *ann = nullptr, *bob = nullptr, *cid = nullptr;
};

// Being an admin opens private channels but not other people's conversations: cid is missing from
// both the direct message and the group.
TEST_F(HubAudienceTest, EachKindOfConversationReachesItsReaders) {
  struct Case {
    const char* name;
    std::int64_t channel_id;
    std::vector<std::string> reached;
  } cases[] = {
      {"public channel", pub.id, {"ann", "bob", "cid"}},
      {"private channel: its role and the admin", priv.id, {"bob", "cid"}},
      {"private channel without view roles: staff only", staff_only.id, {"cid"}},
      {"direct message: its two members", dm, {"ann", "bob"}},
      {"group: its members whose client knows groups", group, {"ann"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reached(c.channel_id), c.reached);
  }
}

TEST_F(HubAudienceTest, AnIdThatNamesNothingReachesNobody) {
  LogCapture log;
  EXPECT_EQ(reached(987654), std::vector<std::string>{});
  EXPECT_TRUE(log.contains("sending a channel's event to nobody"));
}

TEST_F(HubAudienceTest, ADatabaseThatCannotTellTheReadersSendsToNobody) {
  LogCapture log;
  // Each step breaks an earlier lookup, so the next channel's audience
  // would fall through to everyone if an error counted as "not this kind".
  sql("DROP TABLE member_roles");
  EXPECT_EQ(reached(priv.id), std::vector<std::string>{}) << "viewers unknown";
  // The tables go in the reverse of the order in which they are looked up. Dropping dms first
  // would make every later lookup stop there, and the failing group lookup would never be tested.
  sql("DROP TABLE groups");
  EXPECT_EQ(reached(pub.id), std::vector<std::string>{}) << "the group lookup failed";
  sql("DROP TABLE dms");
  EXPECT_EQ(reached(pub.id), std::vector<std::string>{}) << "the direct-message lookup failed";
  EXPECT_TRUE(log.contains("sending a channel's event to nobody"));
}

// The skip goes by session id, not by user, so the sender's second device still gets the event.
TEST_F(HubAudienceTest, SkippingOneSessionStillReachesTheMembersOtherSessions) {
  FakeSession& ann2 = login_quiet("ann", true);
  send_to_readers(hub(), dm, events::Typing{dm, "ann"}, ann->id);
  EXPECT_TRUE(ann->frames().empty());
  EXPECT_EQ(ann2.bodies(), std::vector<std::string>{body_of(events::Typing{dm, "ann"})});
  EXPECT_EQ(bob->frames().size(), 1u);
}

// Owner and admin both count as staff and see a private channel without holding a role. An unknown
// user is treated like a member without roles, who sees public channels and nothing private.
TEST_F(HubAudienceTest, ViewerFollowsTheRuleOfVisibility) {
  add_member("dan", MemberRole::owner);
  struct Case {
    const char* user;
    const records::ChannelInfo* channel;
    bool sees;
  } cases[] = {
      {"ann", &pub, true},         {"ann", &priv, false},       {"bob", &priv, true},
      {"bob", &staff_only, false}, {"cid", &staff_only, true},  {"dan", &staff_only, true},
      {"nobody", &priv, false},    {"nobody", &pub, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.channel->name);
    EXPECT_EQ(viewer(hub(), c.user, *c.channel), c.sees);
  }
  EXPECT_EQ(viewer_for_post(hub(), "bob").role_ids, std::vector<std::int64_t>{role_r});
  EXPECT_FALSE(viewer_for_post(hub(), "bob").staff);
  EXPECT_TRUE(viewer_for_post(hub(), "cid").staff);
}

TEST_F(HubAudienceTest, ReaderIdsNamesTheMembers) {
  const auto readers_of = [&](std::int64_t id) -> Result<std::vector<std::string>> {
    auto conversation = resolve_conversation(hub().db, id);
    if (!conversation) return fail(std::move(conversation).error());
    return reader_ids(hub().db, *conversation);
  };
  EXPECT_EQ(*readers_of(dm), (std::vector<std::string>{"ann", "bob"}));
  // Bob is listed although his client knows no groups. That filter belongs to sending, so
  // reader_ids() names members whatever their clients can show.
  EXPECT_EQ(*readers_of(group), (std::vector<std::string>{"ann", "bob"}));
  auto priv_readers = *readers_of(priv.id);
  // Sorted because a channel's readers come in no promised order.
  std::sort(priv_readers.begin(), priv_readers.end());
  EXPECT_EQ(priv_readers, (std::vector<std::string>{"bob", "cid"}));
  EXPECT_TRUE(readers_of(987654).error().is(Code::not_found));
  // The public channel still exists, so reporting not_found would turn a broken lookup into a
  // false statement about the channel.
  sql("DROP TABLE dms");
  EXPECT_FALSE(readers_of(pub.id).error().is(Code::not_found)) << "a failure is not a missing channel";
}

}  // namespace
}  // namespace qev::hub
