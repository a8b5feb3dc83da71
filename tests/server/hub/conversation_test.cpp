/*
 * Checks how a conversation id is resolved to a channel, a direct message or a group, and who may
 * then read it. SetUp stores one conversation of each sort in a real database; the tests resolve
 * their ids and pass the result on to readers. An unknown id must stay distinct from a database
 * that failed.
 */
#include "server/hub/conversation.hpp"

#include <algorithm>

#include "db/dms.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::ChannelKind;
using records::MemberRole;

// ann and bob, members; cid, an admin; bob holds role R.
class HubConversationTest : public HubTest {
 protected:
  void SetUp() override {
    add_member("ann");
    add_member("bob");
    add_member("cid", MemberRole::admin);
    role_r = add_role("R");
    give_roles("bob", {role_r});
    pub = add_channel("pub");
    priv = add_channel("priv", ChannelKind::voice, true, {role_r});
    // Opened with the later name first, so the test can see that the stored pair is put in order.
    dm = db::open_dm(hub().db, "bob", "ann", clock().unix_ms())->channel_id;
    // Not in alphabetical order, so a member list that came back sorted would show.
    const std::string others[] = {"cid", "bob"};
    group = *db::create_group(hub().db, "ann", others, clock().unix_ms());
  }

  Conversation resolved(std::int64_t id) {
    auto found = resolve_conversation(hub().db, id);
    EXPECT_TRUE(found) << found.error().chain();
    return std::move(found).value();
  }

  std::int64_t role_r = 0;
  records::ChannelInfo pub, priv;
  std::int64_t dm = 0, group = 0;
};

TEST_F(HubConversationTest, EachIdResolvesToItsKindWithItsReaders) {
  const Conversation p = resolved(priv.id);
  ASSERT_TRUE(p.channel());
  EXPECT_EQ(*p.channel(), priv) << "the public channel as the channel list reads it";
  // bob can read this channel through his role, yet lists is false: it answers for the members of
  // direct messages and groups, not for access to channels.
  EXPECT_FALSE(p.dm() || p.group() || p.lists("bob"));

  const Conversation d = resolved(dm);
  ASSERT_TRUE(d.dm());
  EXPECT_EQ(*d.dm(), (db::DmPair{"ann", "bob"})) << "the smaller id first";
  EXPECT_TRUE(d.lists("bob"));
  EXPECT_FALSE(d.lists("cid"));

  const Conversation g = resolved(group);
  ASSERT_TRUE(g.group());
  EXPECT_EQ(g.group()->id, group);
  EXPECT_EQ(g.group()->owner, "ann");
  EXPECT_EQ(g.group()->members, (std::vector<std::string>{"ann", "cid", "bob"})) << "in the order added";
  EXPECT_TRUE(g.lists("cid"));

  struct Case {
    const char* name;
    std::int64_t id;
    bool everyone, groups_only;
    std::vector<std::string> members;  // sorted
  } cases[] = {
      {"public channel", pub.id, true, false, {}},
      {"private channel: its role and the admin", priv.id, false, false, {"bob", "cid"}},
      {"direct message", dm, false, false, {"ann", "bob"}},
      {"group", group, false, true, {"ann", "bob", "cid"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readers(hub().db, resolved(c.id));
    ASSERT_TRUE(r);
    // Only who is in the list matters here; the group, for one, is stored as ann, cid, bob.
    std::sort(r->members.begin(), r->members.end());
    EXPECT_EQ(r->everyone, c.everyone);
    EXPECT_EQ(r->groups_only, c.groups_only);
    EXPECT_EQ(r->members, c.members);
  }
}

TEST_F(HubConversationTest, NothingIsNotFoundAndAFailureIsNot) {
  EXPECT_TRUE(resolve_conversation(hub().db, 987654).error().is(Code::not_found));
  // With one table gone even the ids of the channel and the direct message must fail, and the
  // unknown id may no longer be reported as not found.
  sql("ALTER TABLE groups RENAME TO gone");
  for (std::int64_t id : {pub.id, dm, std::int64_t{987654}}) {
    auto found = resolve_conversation(hub().db, id);
    ASSERT_FALSE(found);
    EXPECT_FALSE(found.error().is(Code::not_found)) << "a failure never reads as no conversation";
  }
}

}  // namespace
}  // namespace qev::hub
