/*
 * Exercises channels in a test database: creating, listing, editing, restricting, moving and
 * deleting them. Positions count from 0 within a kind, and a move renumbers its kind without gaps,
 * which has to hold across threads too. Changing a channel that does not exist, or that is a
 * hidden direct conversation, gives a successful result holding nothing or false, while channel()
 * gives the error not_found. Write failures are forced with testing::fail_on, after which the rows
 * must be as they were.
 */
#include "db/channels.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "db/dms.hpp"
#include "db/files.hpp"
#include "db/keys.hpp"
#include "db/messages.hpp"
#include "fixture.hpp"

namespace qev::db {
namespace {

using records::ChannelInfo;
using records::ChannelKind;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kNow;

class ChannelsTest : public DbTest {
 protected:
  // Returns 0 after a failed creation, with the test already marked as failed, because ASSERT
  // cannot be used in a function that returns a value.
  std::int64_t make(std::string name, ChannelKind kind = ChannelKind::text, bool private_ = false,
                    std::vector<std::int64_t> view = {}) {
    auto c = create_channel(db, name, kind, private_, view, kNow);
    EXPECT_TRUE(c.ok());
    return c.ok() ? c->id : 0;
  }
  // Keeps the order channels() gives, which is text channels before voice ones and then by
  // position.
  std::vector<std::pair<std::string, int>> order() {
    std::vector<std::pair<std::string, int>> out;
    const auto list = channels(db);
    for (const ChannelInfo& c : *list) out.emplace_back(c.name, c.position);
    return out;
  }
  std::vector<std::string> names(const std::vector<ChannelInfo>& list) {
    std::vector<std::string> out;
    for (const ChannelInfo& c : list) out.push_back(c.name);
    return out;
  }
};

// Positions restart per kind: Lounge, the first voice channel, gets 0 although General already has
// 0, and Second, the next text channel, gets 1.
TEST_F(ChannelsTest, ChannelsAreCreatedAtTheEndOfTheirKind) {
  auto general = create_channel(db, "General", ChannelKind::text, true, std::vector<std::int64_t>{4, 2}, kNow);
  ASSERT_TRUE(general.ok());
  EXPECT_EQ(general->position, 0);
  EXPECT_EQ(general->view_roles, (std::vector<std::int64_t>{4, 2}));
  EXPECT_EQ(*channel(db, general->id), *general);
  auto lounge = create_channel(db, "Lounge", ChannelKind::voice, false, std::vector<std::int64_t>{4}, kNow);
  EXPECT_EQ(lounge->position, 0);
  EXPECT_TRUE(lounge->view_roles.empty());  // a public channel keeps no view roles
  EXPECT_TRUE(channel(db, lounge->id)->view_roles.empty());
  make("Second");
  EXPECT_EQ(order(), (std::vector<std::pair<std::string, int>>{{"General", 0}, {"Second", 1}, {"Lounge", 0}}));
}

TEST_F(ChannelsTest, TheListCarriesEachChannelsNewestMessage) {
  const auto a = make("a"), b = make("b");
  ASSERT_TRUE(insert_message(db, {a, kAnn, "one"}, kNow).ok());
  // Both messages carry the same time, so the newer one has to be told by something other than its
  // timestamp.
  auto newest = insert_message(db, {a, kBob, "two"}, kNow);
  auto list = channels(db);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0].last_message, newest->id);
  EXPECT_EQ((*list)[0].last_from, kBob);
  EXPECT_EQ((*list)[1].id, b);
  EXPECT_EQ((*list)[1].last_message, std::nullopt);
  EXPECT_EQ(channel(db, a)->last_message, std::nullopt);  // one channel never carries it
}

// A direct conversation has a channel id too, so the calls here have to recognise it and leave it
// alone.
TEST_F(ChannelsTest, HiddenConversationsAreNoChannels) {
  auto dm = open_dm(db, kAnn, kBob, kNow);
  ASSERT_TRUE(dm.ok());
  EXPECT_TRUE(channel(db, dm->channel_id).error().is(Code::not_found));
  EXPECT_TRUE(channels(db)->empty());
  EXPECT_FALSE(delete_channel(db, dm->channel_id)->deleted);
  EXPECT_EQ(*set_channel_access(db, dm->channel_id, true, {}, false, {}), std::nullopt);
  EXPECT_EQ(*move_channel(db, dm->channel_id, std::nullopt), std::nullopt);
  sql("ALTER TABLE channels RENAME TO gone");
  EXPECT_FALSE(channel(db, 1).error().is(Code::not_found));  // a failure is no "no such channel"
}

TEST_F(ChannelsTest, RowsReadStrictly) {
  const auto id = make("x");
  // An unknown kind falls back to text, and a role list keeps the numbers it can parse: x and the
  // empty item are skipped, leaving 3 and 5.
  sql("UPDATE channels SET kind = -1, view_roles = ' 3, x,,5 '");
  auto c = channel(db, id);
  EXPECT_EQ(c->kind, ChannelKind::text);
  EXPECT_EQ(c->view_roles, (std::vector<std::int64_t>{3, 5}));
  make("y");
  // Beyond a 32-bit int, which makes channels() leave the row out instead of wrapping the value.
  sql("UPDATE channels SET position = 3000000000 WHERE name = 'y'");
  EXPECT_EQ(names(*channels(db)), std::vector<std::string>{"x"});
}

TEST_F(ChannelsTest, EditingAndAccess) {
  const auto id = make("old");
  auto same = edit_channel(db, id, std::nullopt, std::nullopt);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ((*same)->name, "old");
  auto edited = edit_channel(db, id, std::string("new"), std::string("a topic"));
  EXPECT_EQ((*edited)->name, "new");
  EXPECT_EQ((*edited)->topic, "a topic");
  EXPECT_EQ(*edit_channel(db, 999, std::string("x"), std::nullopt), std::nullopt);

  const std::int64_t view[] = {1, 2}, post[] = {3};
  // Both lists are passed in each call; the private flag decides whether the view roles are kept,
  // the read-only flag whether the post roles are.
  auto locked = set_channel_access(db, id, true, view, false, post);
  EXPECT_TRUE((*locked)->private_);
  EXPECT_EQ((*locked)->view_roles, (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE((*locked)->post_roles.empty());  // not read-only: no post roles
  auto open = set_channel_access(db, id, false, view, true, post);
  EXPECT_TRUE((*open)->view_roles.empty());
  EXPECT_EQ((*open)->post_roles, std::vector<std::int64_t>{3});
}

class DeleteChannelTest : public ChannelsTest {
 protected:
  // Gives the doomed channel a message, a file, a reaction, a key share and a key want, and the
  // kept one a message and a file, so that a delete reaching too far shows.
  void SetUp() override {
    id = make("doomed");
    other = make("kept");
    ASSERT_TRUE(put_file(db, {"f1", kAnn, requests::FileKind::attachment, "a.png", "image/png", 10}, kNow).ok());
    ASSERT_TRUE(put_file(db, {"f2", kAnn, requests::FileKind::attachment, "b.png", "image/png", 10}, kNow).ok());
    auto m = insert_message(db, {id, kAnn, "hi", {}, {"f1"}}, kNow);
    ASSERT_TRUE(insert_message(db, {other, kAnn, "stays", {}, {"f2"}}, kNow).ok());
    ASSERT_TRUE(set_reaction(db, m->id, "x", kBob, true, kNow).ok());
    const sealed::NewShare share{{kAnn, "key"}, kBob, "n", "c"};
    ASSERT_TRUE(give_key_share(db, id, kAnn, std::span(&share, 1), kNow).ok());
    const sealed::KeyRef want{kAnn, "other"};
    ASSERT_TRUE(want_key(db, id, kBob, std::span(&want, 1), kNow).ok());
  }
  std::int64_t id = 0, other = 0;
};

TEST_F(DeleteChannelTest, DeletingAChannelTakesEverythingItHeld) {
  auto deleted = delete_channel(db, id);
  ASSERT_TRUE(deleted.ok());
  EXPECT_TRUE(deleted->deleted);
  EXPECT_EQ(deleted->file_ids, std::vector<std::string>{"f1"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM reactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM key_shares") + count("SELECT COUNT(*) FROM key_wants"), 0);
  EXPECT_FALSE(delete_channel(db, id)->deleted);
}

TEST_F(DeleteChannelTest, AFailedDeleteLeavesEveryRowAndEveryFile) {
  // Messages are only one of the tables being cleared, so the other deletes have to be undone with
  // it.
  testing::fail_on(db, "boom", "DELETE ON messages");
  EXPECT_FALSE(delete_channel(db, id).ok());
  EXPECT_TRUE(channel(db, id).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 2);  // no file row lost without its id
  EXPECT_EQ(count("SELECT COUNT(*) FROM reactions"), 1);
}

// The result has two layers under ok(): no value for a refused move, otherwise the channels whose
// position changed, in their new order. For A in front of C, B goes from 1 to 0 and A from 0 to 1,
// while C keeps 2 and is not reported.
TEST_F(ChannelsTest, Moving) {
  struct Case {
    const char* name;
    const char* moved;
    std::optional<const char*> before;
    std::optional<std::vector<std::string>> changed;  // none: no such move
    std::vector<std::string> after;
  } cases[] = {
      {"in front of itself", "A", "A", std::vector<std::string>{}, {"A", "B", "C"}},
      {"first in front of the last", "A", "C", std::vector<std::string>{"B", "A"}, {"B", "A", "C"}},
      {"to the end", "A", std::nullopt, std::vector<std::string>{"B", "C", "A"}, {"B", "C", "A"}},
      {"the last to the end", "C", std::nullopt, std::vector<std::string>{}, {"A", "B", "C"}},
      {"in front of a voice channel", "A", "V", std::nullopt, {"A", "B", "C"}},
      {"a voice channel in front of a text one", "V", "A", std::nullopt, {"A", "B", "C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case, so that A, B and C start at 0, 1 and 2 again.
    sql("DELETE FROM channels");
    std::map<std::string, std::int64_t> ids;
    for (const char* n : {"A", "B", "C"}) ids[n] = make(n);
    ids["V"] = make("V", ChannelKind::voice);
    auto moved = move_channel(db, ids[c.moved], c.before ? std::optional(ids[*c.before]) : std::nullopt);
    ASSERT_TRUE(moved.ok());
    ASSERT_EQ(moved->has_value(), c.changed.has_value());
    if (c.changed) {
      EXPECT_EQ(names(**moved), *c.changed);
    }
    std::vector<std::string> text;
    for (auto& [name, position] : order()) {
      if (name != "V") text.push_back(name);
    }
    EXPECT_EQ(text, c.after);
  }
}

TEST_F(ChannelsTest, MovingRenumbersGapsAndTies) {
  const auto a = make("A"), b = make("B"), c = make("C");
  sql("UPDATE channels SET position = 5");  // all tied: ordered by id
  // C already comes last, yet all three are reported, as each goes from 5 to its own number.
  auto moved = move_channel(db, c, std::nullopt);
  EXPECT_EQ(names(**moved), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(order(), (std::vector<std::pair<std::string, int>>{{"A", 0}, {"B", 1}, {"C", 2}}));
  (void)a;
  (void)b;
}

TEST_F(ChannelsTest, AFailedMoveChangesNoPosition) {
  make("A");
  const auto b = make("B");
  make("C");
  // Moving B to the end gives C position 1 and B position 2. Refusing C's update alone shows that
  // B's is not kept without it.
  testing::fail_on(db, "boom", "UPDATE ON channels WHEN NEW.name = 'C'");
  EXPECT_FALSE(move_channel(db, b, std::nullopt).ok());
  EXPECT_EQ(order(), (std::vector<std::pair<std::string, int>>{{"A", 0}, {"B", 1}, {"C", 2}}));
}

// Moves and creations from three threads: reading and writing the order
// under one hold keeps a kind numbered 0, 1, 2 ... without a repeat, where
// two moves working from the same old order would each write half of it.
TEST_F(ChannelsTest, ConcurrentMovesAndCreationsKeepPositionsDistinct) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) ids.push_back(make("c" + std::to_string(i)));
  // Sends the four channels to the end in turn, 15 rounds of them; the two movers start one
  // channel apart.
  const auto mover = [&](std::size_t first) {
    for (std::size_t i = 0; i < 60; ++i) {
      ASSERT_TRUE(move_channel(db, ids[(first + i) % ids.size()], std::nullopt).ok());
    }
  };
  std::thread one(mover, 0), two(mover, 1);
  std::thread creator([&] {
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(create_channel(db, "n", ChannelKind::text, false, {}, kNow).ok());
  });
  one.join();
  two.join();
  creator.join();
  // Four channels made first and twenty by the creator make 24 rows; 24 distinct positions with 23
  // as the highest leave no repeat and no gap.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT position) FROM channels"), 24);
  EXPECT_EQ(count("SELECT MAX(position) FROM channels"), 23);
}

}  // namespace
}  // namespace qev::db
