/*
 * Checks how direct messages and group conversations are opened, filled, renamed and left,
 * comparing replies, stored rows and the events each session gets. People who ask or listen are
 * made with member(), while those who just take up places are plain ids from others(). Blocks are
 * written straight to the database, so these tests do not depend on the block request. The rules
 * on size and on blocks are tried both when a group is made and when people are added later.
 */
#include "server/conn/arms/dms.hpp"

#include "../fixture.hpp"
#include "db/dms.hpp"
#include "db/relations.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

class ConnDmsTest : public ConnTest {
 protected:
  std::vector<std::string> ids(std::initializer_list<const Member*> members) {
    std::vector<std::string> out;
    for (const Member* m : members) out.push_back(m->id);
    return out;
  }
  // Gives bare ids, for places in a group where nobody has to send a request or read an event.
  std::vector<std::string> others(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(add_member(new_member_id()));
    return out;
  }
  // The creator is not listed in `members`; the server adds them. A refusal is recorded as a
  // failure and gives 0, because ASSERT cannot be used in a function that returns a value.
  std::int64_t group_of(Member& creator, std::vector<std::string> members) {
    const auto reply = ask(creator, CreateGroup{std::move(members)});
    EXPECT_TRUE(reply) << outcome(reply);
    return reply ? qev::get<events::GroupUpserted>(*reply).group.id : 0;
  }
  // Dereferences the lookup unchecked, so the group must still exist.
  records::GroupInfo stored(std::int64_t id) { return *db::group(hub().db, id); }
  // `a` is the one who blocks `b`. A failed ASSERT leaves just this helper, not the test that
  // called it.
  void block(const std::string& a, const std::string& b) {
    ASSERT_TRUE(db::add_relation(hub().db, a, b, db::StoredRelation::blocked, 0));
  }
};

TEST_F(ConnDmsTest, OpeningADirectMessage) {
  Member& ann = member();
  Member& bob = member();
  Member& bot = member(MemberRole::member, true);
  ASSERT_TRUE(db::remove_member(hub().db, bot.id, true, 0));  // a banned bot is still a bot
  EXPECT_EQ(said(ann, OpenDm{ann.id}), "bad_request: you can't message yourself");
  EXPECT_EQ(said(ann, OpenDm{bot.id}), "forbidden: Bots don't have conversations: talk to them in a channel.");
  // new_member_id() makes a well-formed id that belongs to nobody, so the lookup fails rather than
  // the format.
  EXPECT_EQ(said(ann, OpenDm{new_member_id()}), "not_found: They aren't a member of this server.");

  const auto first = ask(ann, OpenDm{bob.id});
  ASSERT_TRUE(first);
  EXPECT_EQ(qev::get<events::DmOpened>(*first).dm.with, bob.id);
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"dm_opened"});
  const auto again = ask(ann, OpenDm{bob.id});
  EXPECT_EQ(qev::get<events::DmOpened>(*again).dm.id, qev::get<events::DmOpened>(*first).dm.id);
  // Opening the same conversation again gives the same id and tells the other person nothing. The
  // queue was emptied by the reading above, so an event here would be a new one.
  EXPECT_TRUE(bob.session->types().empty());

  Member& cat = member();
  // The block is set by the person being written to, not by the one who asks, and it still stops
  // the message.
  block(cat.id, ann.id);
  EXPECT_EQ(said(ann, OpenDm{cat.id}), "forbidden: You can't message this person.");
}

TEST_F(ConnDmsTest, GroupSizes) {
  Member& ann = member();
  // The creator and repeats do not count: this list names ann twice and one other person, which is
  // one short of the two required.
  EXPECT_EQ(said(ann, CreateGroup{{ann.id, others(1)[0], ann.id}}),
            "bad_request: A group needs at least two other people (for one, send them a direct message).");
  // Ten others and the creator make 11. The nine in the next call make exactly 10, which is
  // allowed.
  EXPECT_EQ(said(ann, CreateGroup{others(10)}), "bad_request: A group can have up to 10 people.");
  const auto id = group_of(ann, others(9));
  EXPECT_EQ(stored(id).members.size(), 10u);
  EXPECT_EQ(stored(id).members.front(), ann.id);

  const auto small = group_of(ann, others(7));  // 8 in all
  // 8 and 3 make 11, which is refused as a whole; 8 and 2 make 10, which fits.
  EXPECT_EQ(said(ann, AddToGroup{small, others(3)}), "bad_request: A group can have up to 10 people.");
  EXPECT_EQ(said(ann, AddToGroup{small, others(2)}), "ok");
  // The group is full by now, but people already in it do not count as additions, so the limit is
  // not hit.
  EXPECT_EQ(said(ann, AddToGroup{small, stored(small).members}), "ok");  // nobody new
}

TEST_F(ConnDmsTest, WhoMayBeInAGroup) {
  Member& ann = member();
  Member& bot = member(MemberRole::member, true);
  const auto two = others(2);
  // "nope" is not a well-formed id and gets a different reply from a proper id that has no member.
  EXPECT_EQ(said(ann, CreateGroup{{two[0], "nope"}}), "not_found: No such member.");
  EXPECT_EQ(said(ann, CreateGroup{{two[0], new_member_id()}}),
            "not_found: Someone you picked isn't a member of this server.");
  EXPECT_EQ(said(ann, CreateGroup{{two[0], bot.id}}),
            "forbidden: " + db::user(hub().db, bot.id)->name + " is a bot: bots don't have conversations.");
  block(two[1], ann.id);
  EXPECT_EQ(said(ann, CreateGroup{two}), "forbidden: You can't add someone you've blocked (or who blocked you).");
}

// A member may not put two people who blocked one another in one group:
// the adder's own blocks are not the only ones that count.
TEST_F(ConnDmsTest, BlocksBetweenOtherPeopleKeepThemApart) {
  Member& ann = member();
  const auto people = others(3);
  block(people[0], people[1]);
  const std::string refused = "forbidden: Some of these people have blocked each other, so they can't share a group.";
  EXPECT_EQ(said(ann, CreateGroup{people}), refused);

  // Neither of these two has blocked the other, so the group can be made. The next request brings
  // in people[1], who is blocked by a member already inside, not by the adder.
  const auto id = group_of(ann, {people[0], people[2]});
  EXPECT_EQ(said(ann, AddToGroup{id, {people[1]}}), refused);
  EXPECT_EQ(stored(id).members.size(), 3u);
}

TEST_F(ConnDmsTest, GroupsNeedTheCapability) {
  Member& ann = member();
  Member& old_app = member(MemberRole::member, false, /*groups=*/false);
  EXPECT_EQ(said(old_app, CreateGroup{others(2)}),
            "bad_request: This app doesn't know group conversations yet: update Qev.");
  // A member whose app lacks groups can still be put in one by others. Adding and renaming then
  // answer as if the group did not exist, but leaving has to work, or they could not get out.
  auto people = others(1);
  people.push_back(old_app.id);
  const auto id = group_of(ann, people);
  EXPECT_EQ(said(old_app, AddToGroup{id, others(1)}), "not_found: No such group.");
  EXPECT_EQ(said(old_app, RenameGroup{id, "x"}), "not_found: No such group.");
  EXPECT_EQ(said(old_app, LeaveGroup{id}), "ok");
  EXPECT_EQ(stored(id).members.size(), 2u);
}

TEST_F(ConnDmsTest, LeavingPassesOwnershipOnAndTheLastLeaverEndsTheGroup) {
  Member& ann = member();
  Member& bob = member();
  Member& cat = member();
  const auto id = group_of(ann, ids({&bob, &cat}));
  drain();
  EXPECT_EQ(said(ann, LeaveGroup{id}), "ok");
  // Ownership goes to bob, who comes right after the creator in the list the group was made from.
  EXPECT_EQ(stored(id).owner, bob.id);
  EXPECT_EQ(ann.session->types(), std::vector<std::string>{"group_removed"});
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"group_upserted"});
  EXPECT_EQ(said(ann, LeaveGroup{id}), "ok");  // not in it any more

  // Gives the group some content, so that ending it is tried on a group that holds a message.
  stored_message(bob, id);
  ASSERT_EQ(said(bob, LeaveGroup{id}), "ok");
  drain();
  ASSERT_EQ(said(cat, LeaveGroup{id}), "ok");
  EXPECT_FALSE(db::group(hub().db, id));
  EXPECT_EQ(cat.session->types(), std::vector<std::string>{"group_removed"});
  // He left before the end, so the removal is not announced to him.
  EXPECT_TRUE(bob.session->types().empty());
}

TEST_F(ConnDmsTest, Renaming) {
  Member& ann = member();
  Member& bob = member();
  const auto id = group_of(ann, {bob.id, add_member(new_member_id())});
  // The ends are trimmed and the inner run of spaces and tab becomes one space. Bob did not make
  // the group, so renaming is not kept to its owner.
  EXPECT_EQ(said(bob, RenameGroup{id, "  Weekend \t plans  "}), "ok");
  EXPECT_EQ(stored(id).name, "Weekend plans");
  // A blank name is accepted and clears the stored one, whereas a blank channel name is refused.
  EXPECT_EQ(said(bob, RenameGroup{id, "   "}), "ok");
  EXPECT_EQ(stored(id).name, "");
  EXPECT_EQ(said(member(), RenameGroup{id, "x"}), "not_found: No such group.");
}

}  // namespace
}  // namespace qev::conn
