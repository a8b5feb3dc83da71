/*
 * Stores, reads, edits and deletes messages in a database and checks both the returned values and
 * the rows behind them. Before each test the fixture makes a channel, and its helpers upload files
 * and post messages as the same author, so a post can claim what was uploaded earlier. States that
 * the calls don't produce themselves, such as a damaged row or a failing statement, are forced
 * with plain SQL or an injected failure. The crash test stands apart from the fixture: it needs a
 * second process to kill and a file to open again afterwards.
 */
#include "db/messages.hpp"

#include <gtest/gtest.h>

#include "db/channels.hpp"
#include "db/files.hpp"
#include "fixture.hpp"
#include "platform/files.hpp"
#include "support/child_process.hpp"

namespace qev::db {
namespace {

using records::FileMeta;
using records::MessageInfo;
using records::Reaction;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kCat;
using testing::kNow;

// The tests compare this seal as a whole and never open it, so plain words serve as its parts.
const sealed::Sealed kSeal{{kAnn, "AAAAAAAAAAAAAAAA"}, "nonce", "ciphertext", "signature"};

class MessagesTest : public DbTest {
 protected:
  void SetUp() override { channel = create_channel(db, "c", records::ChannelKind::text, false, {}, kNow)->id; }
  // An upload must come before the post that claims it. The file name and the numbers 100, 4 and 3
  // come back in the FileMeta that the attachment test expects.
  void upload(const std::string& id, std::int64_t at = kNow, std::string owner = kAnn) {
    ASSERT_TRUE(put_file(db, {id, owner, requests::FileKind::attachment, id + ".png", "image/png", 100, 4, 3}, at).ok());
  }
  // Uses EXPECT because GoogleTest's ASSERT macros need a function that returns void; after a
  // failed insert the caller goes on with an empty MessageInfo.
  MessageInfo post(std::string text, std::vector<std::string> files = {}, std::optional<sealed::Sealed> seal = {}) {
    auto m = insert_message(db, {channel, kAnn, std::move(text), std::nullopt, std::move(files), std::move(seal)}, kNow);
    EXPECT_TRUE(m.ok()) << (m.ok() ? Error() : m.error());
    return m.ok() ? *m : MessageInfo{};
  }
  std::vector<std::int64_t> ids(const Page& page) {
    std::vector<std::int64_t> out;
    for (const MessageInfo& m : page.messages) out.push_back(m.id);
    return out;
  }
  std::int64_t channel = 0;
};

TEST_F(MessagesTest, AMessageIsStoredWithTheFilesItClaims) {
  upload("f1", kNow);
  upload("f2", kNow - 5);  // uploaded earlier: listed first
  upload("taken");
  const auto first = post("first", {"taken"});
  // Two of the four ids are claimed. "unknown" has no row and "taken" belongs to the first
  // message, and both are dropped without an error. The other two come back by upload time, f2 at
  // kNow - 5 and then f1 at kNow, not in the order asked for.
  const auto m = post("hello", {"f1", "unknown", "taken", "f2"});
  EXPECT_EQ(m.content, "hello");
  EXPECT_EQ(m.created_at, kNow);
  ASSERT_EQ(m.attachments.size(), 2u);
  EXPECT_EQ(m.attachments[0], (FileMeta{"f2", "f2.png", "image/png", 100, 4, 3}));
  EXPECT_EQ(m.attachments[1].id, "f1");
  EXPECT_EQ(*message_by_id(db, m.id), m);
  // The first message keeps its file: a later claim doesn't move it.
  EXPECT_EQ(message_by_id(db, first.id)->attachments.size(), 1u);
}

TEST_F(MessagesTest, ASealedMessageKeepsNoTextAndShowsThePlaceholder) {
  const auto m = post("ignored", {}, kSeal);
  EXPECT_EQ(m.content, kSealedPlaceholder);
  EXPECT_EQ(m.sealed, kSeal);
  // Nothing is stored as text, so the placeholder is put in when the message is read.
  EXPECT_EQ(count("SELECT length(content) FROM messages"), 0);
  EXPECT_EQ(*message_by_id(db, m.id), m);
  EXPECT_EQ(kSealedPlaceholder.size(), 65u);

  // A seal that no longer reads leaves a plain message with its stored text.
  sql("UPDATE messages SET sealed = '{\"key\":1}', content = 'kept'");
  auto plain = message_by_id(db, m.id);
  EXPECT_EQ(plain->sealed, std::nullopt);
  EXPECT_EQ(plain->content, "kept");
}

TEST_F(MessagesTest, AFailedAttachStoresNoMessage) {
  upload("f1");
  // Claiming a file updates its row, so this makes the claim fail. The message and its claims have
  // to be stored together or not at all.
  testing::fail_on(db, "boom", "UPDATE ON files");
  auto m = insert_message(db, {channel, kAnn, "x", std::nullopt, {"f1"}}, kNow);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);  // a retry stores it once
}

TEST_F(MessagesTest, HistoryComesInPagesOldestFirst) {
  std::vector<std::int64_t> all;
  // All 120 share one timestamp, so the order can't rest on created_at alone, and there are 20
  // more than the largest page holds.
  for (int i = 0; i < 120; ++i) all.push_back(post("m" + std::to_string(i)).id);
  const auto slice = [&](std::size_t from, std::size_t to) {
    return std::vector<std::int64_t>(all.begin() + from, all.begin() + to);
  };
  struct Case {
    const char* name;
    // The page holds messages older than this id, which is itself left out; without one it ends at
    // the newest message.
    std::optional<std::int64_t> before;
    // Held between 1 and 100: 0 gives index 119 alone, and 500 gives the indexes 20 to 119.
    std::uint32_t limit;
    std::vector<std::int64_t> ids;
    // True when nothing older than the page is left. Before all[10] there are ten messages, so a
    // limit of 10 completes the history and a limit of 9 leaves index 0 behind.
    bool complete;
  } cases[] = {
      {"a limit of 0 gives one", std::nullopt, 0, slice(119, 120), false},
      {"at most 100", std::nullopt, 500, slice(20, 120), false},
      {"exactly the rest", all[10], 10, slice(0, 10), true},
      {"one fewer than the rest", all[10], 9, slice(1, 10), false},
      {"nothing older", all[0], 5, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = messages_before(db, channel, c.before, c.limit);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(ids(*page), c.ids);
    EXPECT_EQ(page->complete, c.complete);
  }
  // A channel id with no messages gives a complete page, not an error.
  EXPECT_TRUE(messages_before(db, channel + 1, std::nullopt, 10)->complete);
}

TEST_F(MessagesTest, AnUnreadableRowIsLeftOutOfThePage) {
  const auto a = post("a"), b = post("b"), c = post("c");
  // SQLite keeps text that is no number even in an integer column, so this row no longer reads as
  // a message. It must not cost the reader the rest of the page.
  sql("UPDATE messages SET created_at = 'x' WHERE id = " + std::to_string(b.id));
  auto page = messages_before(db, channel, std::nullopt, 10);
  EXPECT_EQ(ids(*page), (std::vector<std::int64_t>{a.id, c.id}));
}

TEST_F(MessagesTest, ReactionsGroupByEmojiInTheOrderTheyCame) {
  const auto m = post("x");
  const auto other = post("y");
  ASSERT_TRUE(set_reaction(db, m.id, "👍", kAnn, true, kNow).ok());
  ASSERT_TRUE(set_reaction(db, m.id, "🎉", kBob, true, kNow + 1).ok());
  ASSERT_TRUE(set_reaction(db, m.id, "👍", kCat, true, kNow + 2).ok());
  ASSERT_TRUE(set_reaction(db, m.id, "👍", kAnn, true, kNow + 3).ok());  // again: nothing
  ASSERT_TRUE(set_reaction(db, m.id, "x", kAnn, false, kNow).ok());     // missing: no error
  // Groups are ordered by their first reaction, so kCat's 👍 joins the first group although it came
  // after the 🎉. The repeat by kAnn at kNow + 3 neither adds a second entry nor moves the first.
  EXPECT_EQ(message_by_id(db, m.id)->reactions,
            (std::vector<Reaction>{{"👍", {kAnn, kCat}}, {"🎉", {kBob}}}));
  EXPECT_TRUE(message_by_id(db, other.id)->reactions.empty());
  // Counts distinct emojis, not the three stored reactions. Once the last 🎉 is taken back, the
  // count falls to 1.
  EXPECT_EQ(*count_reaction_emojis(db, m.id), 2);
  ASSERT_TRUE(set_reaction(db, m.id, "🎉", kBob, false, kNow).ok());
  EXPECT_EQ(*count_reaction_emojis(db, m.id), 1);
  sql("ALTER TABLE reactions RENAME TO gone");
  EXPECT_FALSE(count_reaction_emojis(db, m.id).ok());  // behind a limit: never 0
}

TEST_F(MessagesTest, EditingStoresTheTextOrTheSeal) {
  const auto m = post("before");
  auto sealed = edit_message(db, m.id, "dropped", kSeal, kNow + 7);
  ASSERT_TRUE(sealed.ok());
  // The seal wins over the text passed with it, as on insert; the plain edit further down clears
  // the seal again.
  EXPECT_EQ((*sealed)->content, kSealedPlaceholder);
  EXPECT_EQ((*sealed)->edited_at, kNow + 7);
  EXPECT_EQ(count("SELECT length(content) FROM messages"), 0);
  auto plain = edit_message(db, m.id, "after", std::nullopt, kNow + 8);
  EXPECT_EQ((*plain)->content, "after");
  EXPECT_EQ((*plain)->sealed, std::nullopt);
  // There are two layers: the call succeeds, and the empty optional inside says that no message
  // has this id.
  EXPECT_EQ(*edit_message(db, 999, "x", std::nullopt, kNow), std::nullopt);
  sql("ALTER TABLE messages RENAME TO gone");
  EXPECT_FALSE(edit_message(db, m.id, "x", std::nullopt, kNow).ok());  // never a silent "ok"
}

TEST_F(MessagesTest, DeletingAMessageGivesItsFiles) {
  upload("f1");
  const auto m = post("x", {"f1"});
  ASSERT_TRUE(set_reaction(db, m.id, "x", kAnn, true, kNow).ok());
  auto files = delete_message(db, m.id);
  ASSERT_TRUE(files.ok());
  // The caller is given the ids of the files whose rows went with the message, since the table
  // can't tell them after the delete.
  EXPECT_EQ(*files, std::vector<std::string>{"f1"});
  EXPECT_TRUE(message_by_id(db, m.id).error().is(Code::not_found));
  EXPECT_EQ(count("SELECT COUNT(*) FROM reactions") + count("SELECT COUNT(*) FROM files"), 0);
  // An unknown id is no error and gives an empty list.
  EXPECT_TRUE(delete_message(db, 12345)->empty());
}

TEST_F(MessagesTest, AFailedDeleteKeepsTheFileRows) {
  upload("f1");
  const auto m = post("x", {"f1"});
  // The failure hits the file rows; the message must still be there afterwards, so the deletes
  // count together or not at all.
  testing::fail_on(db, "boom", "DELETE ON files");
  EXPECT_FALSE(delete_message(db, m.id).ok());
  EXPECT_TRUE(message_by_id(db, m.id).ok());
}

TEST_F(MessagesTest, TheLockedHelpersReadManyMessagesAtOnce) {
  upload("f1");
  const auto a = post("a", {"f1"}), b = post("b");
  ASSERT_TRUE(set_reaction(db, b.id, "x", kAnn, true, kNow).ok());
  auto conn = db.lock();
  const std::int64_t both[] = {a.id, b.id};
  const auto reactions = reactions_for(conn, both);
  const auto files = files_for(conn, both);
  // A message without reactions or files gets no entry, so callers can't expect to find each id
  // they passed.
  EXPECT_EQ(reactions.size(), 1u);
  EXPECT_EQ(reactions.at(b.id).size(), 1u);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.at(a.id)[0].id, "f1");
  EXPECT_TRUE(reactions_for(conn, {}).empty());
}

// A writer killed mid-run leaves a file that opens with every message whose
// insert had returned: the child reports each id as soon as its insert
// returns, and the parent kills it (SIGKILL, TerminateProcess) while it goes
// on inserting.
TEST(CrashSafety, AKilledWriterLosesNoMessageWhoseInsertReturned) {
  testing::TempDir dir;
  const auto path = dir.path() / "qev.db";
  std::int64_t channel = 0;
  {
    // The scope closes this connection before the child opens the file.
    Db db = testing::open_or_die(path);
    channel = create_channel(db, "c", records::ChannelKind::text, false, {}, kNow)->id;
  }
  // The payload: the channel, a line break and the database's path.
  test::ChildProcess writer(
      std::to_string(channel) + "\n" + platform::utf8_text(path),
      [](std::string_view payload, const test::ChildProcess::Writer& to_parent) {
        // The channel number holds no line break, so the first one ends it even if the path
        // contains more.
        const std::size_t line = payload.find('\n');
        const std::int64_t channel = std::stoll(std::string(payload.substr(0, line)));
        auto db = open(platform::path_from_utf8(payload.substr(line + 1)));
        // Exit codes 2, 3 and 4 stand for a failed open, insert and report, and show up in the
        // parent's failure message.
        if (!db) return 2;
        for (;;) {
          auto m = insert_message(*db, {channel, kAnn, std::string(200, 'x')}, kNow);
          if (!m) return 3;
          const std::int64_t id = m->id;
          if (!to_parent(&id, sizeof id)) return 4;
        }
      });
  ASSERT_TRUE(writer.started());
  // The first loop ends early if the writer stops by itself, and the checks after the kill then
  // fail.
  std::vector<std::int64_t> returned;
  std::int64_t id = 0;
  while (returned.size() < 300 && writer.read(&id, sizeof id)) returned.push_back(id);
  writer.kill();
  while (writer.read(&id, sizeof id)) returned.push_back(id);  // those sent before it died
  int status = 0;
  ASSERT_TRUE(writer.wait_killed(status)) << "the writer stopped on its own with " << status;
  ASSERT_GE(returned.size(), 300u);

  // Opening again lets SQLite recover what the dead writer left in its write-ahead log.
  Db db = testing::open_or_die(path);
  {
    // The scope gives the connection back before the loop reads through db.
    auto conn = db.lock();
    auto check = conn.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(*check->step());
    EXPECT_EQ(check->row().text(0), "ok");
  }
  // The check goes one way: the file may hold a last message whose id never reached the parent,
  // and that is no loss.
  for (std::int64_t returned_id : returned) {
    ASSERT_TRUE(message_by_id(db, returned_id).ok()) << returned_id;
  }
}

}  // namespace
}  // namespace qev::db
