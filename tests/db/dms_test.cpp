/*
 * Exercises direct messages and groups through the db functions, against the database the DbTest
 * fixture holds. Both kinds of conversation are backed by a row in channels, so their ids go
 * straight into insert_message, and a public channel's id can be handed to a group function to see
 * it turned down. Raw SQL and fail_on serve to build states the functions would not produce and to
 * make a chosen statement fail; the row counts that follow show whether a half-done change was
 * undone.
 */
#include "db/dms.hpp"

#include <gtest/gtest.h>

#include "db/channels.hpp"
#include "db/files.hpp"
#include "db/keys.hpp"
#include "db/messages.hpp"
#include "fixture.hpp"

namespace qev::db {
namespace {

using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kCat;
using testing::kDan;
using testing::kNow;

class DmsTest : public DbTest {
 protected:
  // A failed creation is recorded but does not stop the test; it goes on with id 0 instead of
  // dereferencing an error.
  std::int64_t make_group(const std::string& owner, std::vector<std::string> members) {
    auto id = create_group(db, owner, members, kNow);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : 0;
  }
  // An error becomes a one-element list holding its chain in angle brackets, so a comparison
  // against expected members fails and prints the cause.
  std::vector<std::string> members_of(std::int64_t id) {
    auto m = conversation_members(db, id);
    return m.ok() ? *m : std::vector<std::string>{"<" + m.error().chain() + ">"};
  }
};

TEST_F(DmsTest, ADirectMessageIsOpenedOnceForAPairInEitherOrder) {
  auto first = open_dm(db, kBob, kAnn, kNow);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(first->created);
  auto second = open_dm(db, kAnn, kBob, kNow);
  EXPECT_EQ(second->channel_id, first->channel_id);
  EXPECT_FALSE(second->created);
  // The first call named kBob before kAnn, yet the pair reads back as {kAnn, kBob}: the order kept
  // does not follow the caller's, which lets the swapped call find the same row.
  EXPECT_EQ(*dm_pair(db, first->channel_id), (DmPair{kAnn, kBob}));
  EXPECT_EQ(members_of(first->channel_id), (std::vector<std::string>{kAnn, kBob}));
}

TEST_F(DmsTest, AFailedOpenLeavesNoHiddenChannel) {
  // The fault sits on the dms insert, so a channels row made for the conversation has to vanish
  // along with it.
  testing::fail_on(db, "boom", "INSERT ON dms");
  EXPECT_FALSE(open_dm(db, kAnn, kBob, kNow).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM channels"), 0);
}

TEST_F(DmsTest, TheListShowsTheOtherSideAndTheNewestMessage) {
  const auto ab = open_dm(db, kAnn, kBob, kNow)->channel_id;
  const auto ca = open_dm(db, kCat, kAnn, kNow)->channel_id;
  auto m = insert_message(db, {ab, kBob, "hi"}, kNow);
  auto list = dm_list(db, kAnn);
  ASSERT_TRUE(list.ok());
  // The order of dm_list is not under test, so the rows are sorted by id first. Only ab has a
  // message; ca must show an empty id and sender.
  std::sort(list->begin(), list->end(), [](auto& x, auto& y) { return x.id < y.id; });
  EXPECT_EQ(*list, (std::vector<records::DmSummary>{{ab, kBob, m->id, kBob}, {ca, kCat, {}, {}}}));
  EXPECT_EQ((*dm_list(db, kBob))[0].with, kAnn);
}

TEST_F(DmsTest, GroupsKeepTheirMembersInTheOrderAdded) {
  // The owner comes first and repeats are dropped: kBob with {kDan, kAnn, kBob, kDan} gives kBob,
  // kDan, kAnn. Adding {kCat, kAnn} then appends kCat alone.
  const auto g = make_group(kBob, {kDan, kAnn, kBob, kDan});
  ASSERT_TRUE(add_group_member(db, g, std::vector<std::string>{kCat, kAnn}).ok());
  auto group = db::group(db, g);
  ASSERT_TRUE(group.ok());
  EXPECT_EQ(group->members, (std::vector<std::string>{kBob, kDan, kAnn, kCat}));
  EXPECT_EQ(group->owner, kBob);
  EXPECT_EQ(group->last_message, std::nullopt);
  EXPECT_EQ(group->last_from, std::nullopt);
  ASSERT_TRUE(rename_group(db, g, "Crew").ok());
  auto m = insert_message(db, {g, kCat, "hey"}, kNow);
  group = db::group(db, g);
  EXPECT_EQ(group->name, "Crew");
  EXPECT_EQ(group->last_message, m->id);
  EXPECT_EQ(group->last_from, kCat);
  // Renaming an id that no group has counts as success, so a caller cannot use the result to learn
  // whether the group exists.
  EXPECT_TRUE(rename_group(db, 999, "x").ok());
}

TEST_F(DmsTest, AConversationsMembersAreKnownOrTheIdIsNone) {
  const auto g = make_group(kAnn, {kBob});
  const auto c = create_channel(db, "pub", records::ChannelKind::text, false, {}, kNow)->id;
  EXPECT_EQ(members_of(g), (std::vector<std::string>{kAnn, kBob}));
  EXPECT_TRUE(conversation_members(db, c).error().is(Code::not_found));
  EXPECT_TRUE(dm_pair(db, g).error().is(Code::not_found));
  EXPECT_TRUE(dm_pair(db, c).error().is(Code::not_found));
  sql("INSERT INTO group_members VALUES (777, '" + kAnn + "')");  // no `groups` row: no group
  EXPECT_TRUE(db::group(db, 777).error().is(Code::not_found));
  auto mine = groups_of(db, kAnn);
  ASSERT_TRUE(mine.ok());
  // kAnn now has membership rows for both g and 777, but only the id with a groups row is listed.
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].id, g);
  // A failed read is not taken for "no such conversation".
  sql("ALTER TABLE dms RENAME TO gone");
  auto failed = conversation_members(db, g);
  ASSERT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().is(Code::not_found));
}

TEST_F(DmsTest, LeavingHandsOwnershipOnAndTheLastOneOutDeletesTheGroup) {
  const auto g = make_group(kAnn, {kBob, kCat});
  EXPECT_EQ(*count_owned_groups(db, kAnn), 1);
  // leave_group returns the ids of files deleted with the group, so the list stays empty while
  // somebody remains.
  EXPECT_TRUE(leave_group(db, g, kBob)->empty());  // a member: no new owner
  EXPECT_EQ(db::group(db, g)->owner, kAnn);
  EXPECT_TRUE(leave_group(db, g, kAnn)->empty());  // the owner: the first added left
  EXPECT_EQ(db::group(db, g)->owner, kCat);
  EXPECT_EQ(*count_owned_groups(db, kAnn), 0);
  EXPECT_TRUE(leave_group(db, g, kDan)->empty());  // not in it: nothing changes
  EXPECT_EQ(db::group(db, g)->members, std::vector<std::string>{kCat});

  // One file, message, reaction and key request are put in place so that the zero counts below
  // mean something for those tables.
  ASSERT_TRUE(put_file(db, {"f", kCat, requests::FileKind::sealed, "dmfile", "x", 1}, kNow).ok());
  auto m = insert_message(db, {g, kCat, "", {}, {"f"}}, kNow);
  ASSERT_TRUE(set_reaction(db, m->id, "x", kCat, true, kNow).ok());
  const sealed::KeyRef key{kCat, "k"};
  ASSERT_TRUE(want_key(db, g, kCat, std::span(&key, 1), kNow).ok());
  // kCat is the last member, so this call deletes the group. The file's row goes too, and the
  // returned id is how the caller still learns which file it was.
  auto files = leave_group(db, g, kCat);
  ASSERT_TRUE(files.ok());
  EXPECT_EQ(*files, std::vector<std::string>{"f"});
  EXPECT_TRUE(db::group(db, g).error().is(Code::not_found));
  for (const char* table : {"channels", "messages", "reactions", "files", "key_wants", "groups"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
}

TEST_F(DmsTest, AGroupWhoseOwnerLeftIsNotCountedAsOwned) {
  const auto g = make_group(kAnn, {kBob});
  // Going round leave_group skips the handover: the groups row still names kAnn as owner while her
  // membership is gone. The count therefore has to look at both.
  sql("DELETE FROM group_members WHERE user_id = '" + kAnn + "'");
  EXPECT_EQ(*count_owned_groups(db, kAnn), 0);
  (void)g;
  sql("ALTER TABLE groups RENAME TO gone");
  EXPECT_FALSE(count_owned_groups(db, kAnn).ok());  // behind a limit: never 0
}

// The last membership row of a public channel's id (say, one left behind by
// a fault) must not take that channel's messages with it.
TEST_F(DmsTest, LeavingAnIdThatIsNoGroupDeletesNothingButTheMembership) {
  const auto c = create_channel(db, "pub", records::ChannelKind::text, false, {}, kNow)->id;
  ASSERT_TRUE(insert_message(db, {c, kAnn, "keep me"}, kNow).ok());
  sql("INSERT INTO group_members VALUES (" + std::to_string(c) + ", '" + kAnn + "')");
  // This removes the only membership row for the id, the same condition that deletes a real group.
  // With no groups row behind it, just the membership may go.
  auto files = leave_group(db, c, kAnn);
  ASSERT_TRUE(files.ok());
  EXPECT_TRUE(files->empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_members"), 0);
}

TEST_F(DmsTest, AFailedLastLeaveKeepsTheGroupWhole) {
  // With no other members named, the owner is the sole member, so her leaving is what triggers the
  // deletion.
  const auto g = make_group(kAnn, {});
  ASSERT_TRUE(put_file(db, {"f", kAnn, requests::FileKind::attachment, "a", "x", 1}, kNow).ok());
  ASSERT_TRUE(insert_message(db, {g, kAnn, "x", {}, {"f"}}, kNow).ok());
  // Failing on messages breaks the deletion partway. The membership and the file row must both be
  // there afterwards, whichever of them was handled before the fault.
  testing::fail_on(db, "boom", "DELETE ON messages");
  EXPECT_FALSE(leave_group(db, g, kAnn).ok());
  EXPECT_EQ(members_of(g), std::vector<std::string>{kAnn});
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);  // no file row lost without its id
}

TEST_F(DmsTest, AFailedGroupCreationLeavesNothing) {
  // The condition matches kCat alone, so the rows for kAnn and kBob do not trip it and creation
  // fails with part of the group written.
  testing::fail_on(db, "boom", "INSERT ON group_members WHEN NEW.user_id = '" + kCat + "'");
  EXPECT_FALSE(create_group(db, kAnn, std::vector<std::string>{kBob, kCat}, kNow).ok());
  // Counts cannot be negative, so a sum of zero means both tables are empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM channels") + count("SELECT COUNT(*) FROM groups"), 0);
}

}  // namespace
}  // namespace qev::db
