/*
 * Runs message requests (send, edit, delete, react, type, fetch history) as members with different
 * roles and checks the answers, the events others receive and the stored rows. Setup mostly writes
 * straight to the database through stored_message and the db functions, which costs no rate limit
 * and sends no events; the request under test then goes through said or ask. Several tests fix the
 * order of the server's checks by sending a request that breaks more than one rule and seeing
 * which refusal comes back. Others make SQLite fail on purpose, to show that a failed read or
 * write is answered as internal and reaches nobody.
 */
#include "server/conn/arms/messages.hpp"

#include "../fixture.hpp"
#include "base/write_alarm.hpp"
#include "db/assets.hpp"
#include "db/dms.hpp"
#include "db/relations.hpp"
#include "proto/unicode.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using requests::FileKind;

class ConnMessagesTest : public ConnTest {
 protected:
  // The result is ready to send: the text is empty and the content sits in a seal that names the
  // sender. Tests then spoil one field. Repeating the default nonce does no harm: the bucket test
  // sends ten messages with it and each is accepted.
  requests::SendMessage message_to(std::int64_t channel, const Member& from, std::string nonce = "n1") {
    return {.channel_id = channel, .content = "", .nonce = std::move(nonce), .sealed = seal_by(from.id)};
  }
  std::int64_t dm_of(const Member& a, const Member& b) {
    auto dm = db::open_dm(hub().db, a.id, b.id, clock().unix_ms());
    EXPECT_TRUE(dm);
    return dm->channel_id;
  }
};

TEST_F(ConnMessagesTest, AMessageReachesEveryReaderOnceAndTheSenderMatchesItByNonce) {
  Member& ann = member();
  Member& bob = member();
  const auto general = add_channel("general");
  EXPECT_EQ(said(ann, message_to(general.id, ann, "abc")), "ok");
  const auto got = bob.session->bodies();
  ASSERT_EQ(got.size(), 1u);
  const Json json(got[0]);
  EXPECT_EQ(type_of(got[0]), "message_created");
  EXPECT_EQ(Json::at(json.root(), "ev", "nonce").as_string(), "abc");
  EXPECT_EQ(Json::at(Json::at(json.root(), "ev", "message"), "author").as_string(), ann.id);
  // The sender gets the event as well, and its nonce is how her app ties it to the message it
  // sent.
  EXPECT_EQ(ann.session->types(), std::vector<std::string>{"message_created"});
}

TEST_F(ConnMessagesTest, SendRefusalsComeInTheirOrder) {
  Member& ann = member();
  Member& bob = member();
  const auto general = add_channel("general");
  auto unsealed = message_to(general.id, ann);
  unsealed.sealed.reset();
  auto foreign_key = message_to(general.id, ann);
  foreign_key.sealed = seal_by(bob.id);
  auto bad_shape = message_to(general.id, ann);
  // Only the length of the nonce inside the seal is wrong; the seal still names ann.
  bad_shape.sealed->nonce = b64(11);
  auto long_nonce = message_to(general.id, ann, std::string(65, 'n'));
  long_nonce.sealed.reset();  // the nonce is checked before the seal
  auto crowded = message_to(general.id, ann);
  // No upload is called "x", yet the answer is about the number: the count is checked before the
  // files are looked up.
  crowded.attachments.assign(267, "x");
  auto nowhere = message_to(424242, ann);

  struct Case {
    requests::SendMessage request;
    const char* want;
  } cases[] = {
      {unsealed, "bad_request: Messages here are end-to-end encrypted: update Qev to send them."},
      {foreign_key, "bad_request: that encrypted message isn't well formed"},
      {bad_shape, "bad_request: that encrypted message isn't well formed"},
      {long_nonce, "bad_request: bad message nonce"},
      {crowded, "bad_request: too many attachments"},
      {nowhere, "not_found: No such channel."},
      {message_to(general.id, ann, std::string(64, 'n')), "ok"},
  };
  // Seven sends stay under the ten that the message bucket allows at once. The last case has a
  // nonce of 64 characters, the longest allowed, against the 65 refused above.
  for (const auto& c : cases) EXPECT_EQ(said(ann, c.request), c.want);
}

TEST_F(ConnMessagesTest, AttachmentsMustBeTheSendersUnsentSealedUploads) {
  Member& ann = member();
  Member& bob = member();
  const auto general = add_channel("general");
  const auto dm = dm_of(ann, bob);

  // Returns the outcome of sending these files from ann to the channel, with everything else in
  // the message valid.
  auto with = [&](std::int64_t channel, std::vector<std::string> files) {
    auto m = message_to(channel, ann);
    m.attachments = std::move(files);
    return said(ann, m);
  };
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(upload(ann, FileKind::sealed));
  std::vector<std::string> ten_and_dm_files = ten;
  // Files uploaded as "dmfile" are counted apart from the other sealed uploads: ten and twenty go
  // together in one direct message, while eleven of the first sort are refused.
  for (int i = 0; i < 20; ++i) ten_and_dm_files.push_back(upload(ann, FileKind::sealed, "dmfile"));

  // Another member's upload gets the same answer as a file that doesn't exist, so the sender can't
  // learn that it is there.
  EXPECT_EQ(with(general.id, {upload(bob, FileKind::sealed)}), "bad_request: an attachment is missing; try sending it again");
  EXPECT_EQ(with(general.id, {upload(ann, FileKind::attachment)}), "bad_request: an attachment is missing; try sending it again");
  EXPECT_EQ(with(general.id, {"no-such-file"}), "bad_request: an attachment is missing; try sending it again");
  EXPECT_EQ(with(general.id, {upload(ann, FileKind::sealed, "dmfile")}),
            "bad_request: files can only be sent in direct messages");
  auto eleven = ten;
  eleven.push_back(upload(ann, FileKind::sealed));
  // A refused send uses up no files: the same ten go through in the next one.
  EXPECT_EQ(with(dm, eleven), "bad_request: too many attachments");
  EXPECT_EQ(with(dm, ten_and_dm_files), "ok");
  // Each upload goes with one message only.
  EXPECT_EQ(with(dm, {ten.front()}), "bad_request: an attachment is missing; try sending it again");
}

TEST_F(ConnMessagesTest, AReplyTargetOutsideTheChannelIsDroppedNotRefused) {
  Member& ann = member();
  const auto a = add_channel("a");
  const auto b = add_channel("b");
  const auto elsewhere = stored_message(ann, b.id);
  const auto here = stored_message(ann, a.id);
  auto m = message_to(a.id, ann);
  // The same request is sent twice with only reply_to changed, so the difference in what is stored
  // comes from the target alone.
  m.reply_to = elsewhere.id;
  ASSERT_EQ(said(ann, m), "ok");
  m.reply_to = here.id;
  ASSERT_EQ(said(ann, m), "ok");
  auto page = db::messages_before(hub().db, a.id, std::nullopt, 10);
  ASSERT_TRUE(page);
  // The page runs from oldest to newest: the stored message here, then the two sent ones. The one
  // in channel b is not among them.
  ASSERT_EQ(page->messages.size(), 3u);
  EXPECT_EQ(page->messages[1].reply_to, std::nullopt);
  EXPECT_EQ(page->messages[2].reply_to, here.id);
}

TEST_F(ConnMessagesTest, WhoMayPostAndWhoMaySee) {
  Member& owner = member(MemberRole::owner);
  Member& ann = member();
  // This member's app does not know groups, which matters for the group that he is put in below.
  Member& bob = member(MemberRole::member, false, /*groups=*/false);
  const auto poster = add_role("poster");
  give_roles(ann.id, {poster});
  auto news = add_channel("news");
  // Posting is limited to the poster role, but reading stays open: bob is told that he may not
  // send, not that the channel is missing.
  ASSERT_TRUE(db::set_channel_access(hub().db, news.id, false, {}, true, std::vector<std::int64_t>{poster}));
  const auto hidden = add_channel("hidden", ChannelKind::text, true);
  const std::string others[] = {bob.id};
  const auto group = db::create_group(hub().db, owner.id, others, clock().unix_ms());
  ASSERT_TRUE(group);

  EXPECT_EQ(said(bob, message_to(news.id, bob)), "forbidden: You don't have permission to send messages in this channel.");
  EXPECT_EQ(said(ann, message_to(news.id, ann)), "ok");
  // The owner holds no poster role and still may post, here and in the hidden channel.
  EXPECT_EQ(said(owner, message_to(news.id, owner)), "ok");
  // A channel that ann can't see is answered like one that doesn't exist; "forbidden" would give
  // it away.
  EXPECT_EQ(said(ann, message_to(hidden.id, ann)), "not_found: No such channel.");
  EXPECT_EQ(said(owner, message_to(hidden.id, owner)), "ok");
  // A member of a group whose app does not know groups cannot find it.
  EXPECT_EQ(said(bob, message_to(*group, bob)), "not_found: No such channel.");
  EXPECT_EQ(said(owner, message_to(*group, owner)), "ok");
  // Typing where one may not post is answered and sends nothing.
  drain();
  EXPECT_EQ(said(bob, requests::Typing{news.id}), "ok");
  EXPECT_TRUE(ann.session->types().empty());
  EXPECT_EQ(said(ann, requests::Typing{news.id}), "ok");
  // Seeing others type needs only the right to read, so bob gets the event in a channel where he
  // may not post.
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"typing"});
}

TEST_F(ConnMessagesTest, ABlockClosesADirectMessageBothWays) {
  Member& ann = member();
  Member& bob = member();
  const auto dm = dm_of(ann, bob);
  // Stored before the block, so that there is something to edit, react to and read once it is in
  // place.
  const auto old = stored_message(ann, dm);
  ASSERT_TRUE(db::add_relation(hub().db, bob.id, ann.id, db::StoredRelation::blocked, clock().unix_ms()));
  EXPECT_EQ(said(ann, message_to(dm, ann)), "forbidden: You can't message this person.");
  EXPECT_EQ(said(bob, message_to(dm, bob)), "forbidden: You can't message this person.");
  EXPECT_EQ(said(ann, (requests::EditMessage{.message_id = old.id, .sealed = seal_by(ann.id)})),
            "forbidden: You can't message this person.");
  EXPECT_EQ(said(bob, (requests::React{old.id, "\U0001F600", true})), "forbidden: You can't message this person.");
  // The block stops new activity but leaves the past readable. For a reply that carries data, said
  // gives its type name.
  EXPECT_EQ(said(bob, (requests::FetchHistory{dm, std::nullopt, 10})), "history");
}

// The member learns what the protocol says of a failed write; the operator
// learns that the disk is full, where, and whose message it was.
TEST_F(ConnMessagesTest, AFullDiskIsInternalToTheMemberAndAWarningToTheOperator) {
  Member& ann = member();
  const auto general = add_channel("general");
  // The alarm belongs to the whole process and counts failures, so it is reset here to make
  // "failures=1" hold whatever ran before, and again at the end for the tests that follow.
  write_alarm::process_alarm().reset();
  LogCapture log("warn");
  // SQLite doesn't shrink the file to one page; the limit settles at the present size, so that any
  // growth fails.
  sql("PRAGMA max_page_count = 1");  // the file may not grow, as on a full disk
  auto big = message_to(general.id, ann);
  // Large enough to need new pages. A small message could still fit into the free space of
  // existing ones and be stored.
  big.sealed->ct = b64(30'000);
  EXPECT_EQ(said(ann, big), "internal: database or disk is full");
#ifdef _WIN32
  // SQLite names the file in a full form of its own there, not spelled as
  // the path it was given.
  EXPECT_TRUE(log.contains("qev_server::db: the database can't be written: disk full file="));
  EXPECT_TRUE(log.contains("qev.db member=" + ann.id + " failures=1"));
#else
  EXPECT_TRUE(log.contains("qev_server::db: the database can't be written: disk full file=" + hub().db.path() +
                           " member=" + ann.id + " failures=1"));
#endif
  write_alarm::process_alarm().reset();
}

// The seal and the attachments are looked at before the right to post, so
// an app too old to seal is told to update wherever it writes.
TEST_F(ConnMessagesTest, TheBodyIsCheckedBeforeTheRightToPost) {
  Member& bob = member();
  const auto poster = add_role("poster");
  const auto news = add_channel("news");
  // Bob can read this channel but lacks the role to post. The three faulty messages must still be
  // answered with their own faults, and only the well-formed one with the missing right.
  ASSERT_TRUE(db::set_channel_access(hub().db, news.id, false, {}, true, std::vector<std::int64_t>{poster}));
  auto unsealed = message_to(news.id, bob);
  unsealed.sealed.reset();
  auto missing = message_to(news.id, bob);
  missing.attachments = {"no-such-file"};
  auto dm_file = message_to(news.id, bob);
  dm_file.attachments = {upload(bob, FileKind::sealed, "dmfile")};
  EXPECT_EQ(said(bob, unsealed), "bad_request: Messages here are end-to-end encrypted: update Qev to send them.");
  EXPECT_EQ(said(bob, missing), "bad_request: an attachment is missing; try sending it again");
  EXPECT_EQ(said(bob, dm_file), "bad_request: files can only be sent in direct messages");
  EXPECT_EQ(said(bob, message_to(news.id, bob)), "forbidden: You don't have permission to send messages in this channel.");
}

// Blocks are read like every other audience check: when they cannot be
// read, nothing passes between the two.
TEST_F(ConnMessagesTest, AnUnreadableBlockListClosesDirectMessages) {
  Member& ann = member();
  Member& bob = member();
  const auto dm = dm_of(ann, bob);
  const auto old = stored_message(ann, dm);
  drain();
  // From here on each lookup of a block fails, which must not be taken for "no block".
  sql("DROP TABLE relations");
  for (auto [who, request] : std::vector<std::pair<Member*, requests::Request>>{
           {&ann, message_to(dm, ann)},
           {&bob, requests::React{old.id, "\U0001F600", true}},
           {&ann, requests::EditMessage{.message_id = old.id, .sealed = seal_by(ann.id, 48)}}}) {
    const std::string outcome = said(*who, std::move(request));
    // Only the code is compared, since the text after it comes from the database error.
    EXPECT_TRUE(outcome.starts_with("internal: ")) << outcome;
  }
  EXPECT_TRUE(bob.session->types().empty());
  EXPECT_TRUE(ann.session->types().empty());
  // Quiet sessions alone don't prove that nothing was written, so the stored state is checked too:
  // no new message, no reaction and the old ciphertext.
  auto page = db::messages_before(hub().db, dm, std::nullopt, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->messages.size(), 1u);
  EXPECT_TRUE(page->messages[0].reactions.empty());
  EXPECT_EQ(page->messages[0].sealed->ct, old.sealed->ct);
}

TEST_F(ConnMessagesTest, TheMessageBucketAllowsTenAtOnce) {
  Member& ann = member();
  const auto general = add_channel("general");
  for (int i = 0; i < 10; ++i) ASSERT_EQ(said(ann, message_to(general.id, ann)), "ok") << i;
  // The eleventh message at the same moment finds the bucket empty, as the test clock moves only
  // when advanced.
  EXPECT_EQ(said(ann, message_to(general.id, ann)), "rate_limited: You're sending messages too fast.");
  clock().advance(std::chrono::milliseconds(667));
  EXPECT_EQ(said(ann, message_to(general.id, ann)), "ok");
}

TEST_F(ConnMessagesTest, EditingIsForTheAuthorAndReachesTheReaders) {
  Member& ann = member();
  // An admin, to show that rank gives no right to edit what others wrote.
  Member& bob = member(MemberRole::admin);
  const auto general = add_channel("general");
  const auto m = stored_message(ann, general.id);
  const requests::EditMessage edit{.message_id = m.id, .sealed = seal_by(ann.id, 40)};
  // The seal names bob himself, so the refusal can only be about who wrote the message, not about
  // a foreign seal.
  EXPECT_EQ(said(bob, (requests::EditMessage{.message_id = m.id, .sealed = seal_by(bob.id)})),
            "forbidden: You can only edit your own messages.");
  EXPECT_EQ(said(ann, (requests::EditMessage{.message_id = 999, .sealed = seal_by(ann.id)})), "not_found: gone");
  drain();
  EXPECT_EQ(said(ann, edit), "ok");
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"message_updated"});
  // The 40 matches the size given to seal_by above, so this is the new ciphertext and not the old.
  EXPECT_EQ(db::message_by_id(hub().db, m.id)->sealed->ct, b64(40));
}

TEST_F(ConnMessagesTest, AFailedEditIsReportedNotCalledASuccess) {
  Member& ann = member();
  Member& bob = member();
  const auto general = add_channel("general");
  const auto m = stored_message(ann, general.id);
  // Made after the message is stored. It aborts each update of a message while inserts and reads
  // go on working, so just the edit's write fails.
  sql("CREATE TRIGGER no_edits BEFORE UPDATE ON messages BEGIN SELECT RAISE(ABORT, 'boom'); END");
  drain();
  const auto reply = ask(ann, requests::EditMessage{.message_id = m.id, .sealed = seal_by(ann.id)});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, events::ErrorCode::internal);
  // Readers must not be told of a change that was never stored.
  EXPECT_TRUE(bob.session->types().empty());
}

TEST_F(ConnMessagesTest, DeletingOthersMessagesNeedsTheRightAndAPublicChannel) {
  Member& ann = member();
  Member& mod = member();
  Member& bob = member();
  const auto cleaner = add_role("cleaner");
  ASSERT_TRUE(db::update_role(hub().db, {.id = cleaner, .name = "cleaner", .perms = perm::manage_messages}));
  give_roles(mod.id, {cleaner});
  const auto general = add_channel("general");
  const auto in_public = stored_message(ann, general.id);
  // Mod is one of the two in this direct message, so he can see it; his role still gives him no
  // say over ann's message there.
  const auto dm = dm_of(ann, mod);
  const auto in_dm = stored_message(ann, dm);

  EXPECT_EQ(said(bob, requests::DeleteMessage{in_public.id}), "forbidden: You can't delete that message.");
  EXPECT_EQ(said(mod, requests::DeleteMessage{in_dm.id}), "forbidden: You can't delete that message.");
  drain();
  EXPECT_EQ(said(mod, requests::DeleteMessage{in_public.id}), "ok");
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"message_deleted"});
  // The author needs no role to delete her own message, even in a direct message.
  EXPECT_EQ(said(ann, requests::DeleteMessage{in_dm.id}), "ok");
  EXPECT_EQ(said(ann, requests::DeleteMessage{in_dm.id}), "ok");  // gone already: nothing to do
}

TEST_F(ConnMessagesTest, Reactions) {
  Member& ann = member();
  Member& bob = member();
  const auto general = add_channel("general");
  const auto m = stored_message(ann, general.id);
  const std::string pic = upload(ann, FileKind::avatar);
  ASSERT_TRUE(db::add_emoji(hub().db, {pic, "party", true, ann.id}, clock().unix_ms()));

  // The id picks the emoji, and the rest is rewritten from what the server has stored: "oldname"
  // becomes "party", and the "a" is added because the emoji is marked as animated.
  EXPECT_EQ(said(bob, (requests::React{m.id, "<:oldname:" + pic + ">", true})), "ok");
  EXPECT_EQ(db::message_by_id(hub().db, m.id)->reactions.at(0).emoji, "<a:party:" + pic + ">");
  EXPECT_EQ(said(bob, (requests::React{m.id, "<:x:nope>", true})), "bad_request: not an emoji on this server");
  EXPECT_EQ(said(bob, (requests::React{m.id, "lol", true})), "bad_request: not an emoji");
  EXPECT_EQ(said(bob, (requests::React{m.id, " \U0001F600 ", true})), "ok");  // trimmed
  EXPECT_EQ(said(bob, (requests::React{999, "\U0001F600", true})), "not_found: gone");
  // Five requests were made and two were accepted, so there are two updates; the refused ones send
  // nothing.
  EXPECT_EQ(ann.session->types(), (std::vector<std::string>{"message_updated", "message_updated"}));
}

TEST_F(ConnMessagesTest, TwentyDistinctEmojiFillAMessage) {
  Member& ann = member();
  const auto general = add_channel("general");
  const auto m = stored_message(ann, general.id);
  // Consecutive code points from U+1F600 give twenty different emoji. They are written straight to
  // the database because the reaction bucket would stop after fifteen.
  for (int i = 0; i < 20; ++i) {
    const char32_t c = U'\U0001F600' + i;
    std::string emoji;
    unicode::append_utf8(emoji, c);
    ASSERT_TRUE(db::set_reaction(hub().db, m.id, emoji, ann.id, true, clock().unix_ms()));
  }
  // This emoji is already one of the twenty, and adding it is still refused. Taking it off is
  // allowed at the limit and leaves nineteen, so it can then be put back.
  EXPECT_EQ(said(ann, (requests::React{m.id, "\U0001F600", true})), "bad_request: too many different reactions");
  EXPECT_EQ(said(ann, (requests::React{m.id, "\U0001F600", false})), "ok");
  EXPECT_EQ(said(ann, (requests::React{m.id, "\U0001F600", true})), "ok");
}

TEST_F(ConnMessagesTest, TheReactionBucketAllowsFifteenAtOnce) {
  Member& ann = member();
  const auto general = add_channel("general");
  const auto m = stored_message(ann, general.id);
  // Putting a reaction on and taking it off alternate, and both spend the bucket: eight and seven
  // make fifteen.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(said(ann, (requests::React{m.id, "\U0001F600", i % 2 == 0})), "ok");
  EXPECT_EQ(said(ann, (requests::React{m.id, "\U0001F600", true})), "rate_limited: You're reacting too fast.");
}

TEST_F(ConnMessagesTest, HistoryPagesHoldOneToAHundredMessages) {
  Member& ann = member();
  const auto general = add_channel("general");
  // Stored directly, as the message bucket would refuse the eleventh send.
  for (int i = 0; i < 102; ++i) stored_message(ann, general.id);
  // The result is returned by value, since the reply it is read from ends with the lambda.
  auto page = [&](std::optional<std::int64_t> before, std::uint32_t limit) {
    auto reply = ask(ann, requests::FetchHistory{general.id, before, limit});
    EXPECT_TRUE(reply);
    return qev::get<events::History>(reply.value());
  };
  // Limits out of range are brought into it rather than refused: 0 becomes 1, and 500 becomes 100.
  EXPECT_EQ(page(std::nullopt, 0).messages.size(), 1u);
  const auto first = page(std::nullopt, 500);
  ASSERT_EQ(first.messages.size(), 100u);
  EXPECT_FALSE(first.complete);
  // The oldest message of the first page is the cursor and is not repeated: 102 less 100 leaves 2.
  const auto rest = page(first.messages.front().id, 100);
  EXPECT_EQ(rest.messages.size(), 2u);
  EXPECT_TRUE(rest.complete);
}

TEST_F(ConnMessagesTest, AHeavyPageIsCutFromItsOldestEnd) {
  Member& ann = member();
  const auto general = add_channel("general");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 16; ++i) {
    // The messages are alike in size and together exceed kMaxHistoryBytes, though sixteen are far
    // below the limit of a hundred.
    db::NewMessage m{.channel_id = general.id, .author = ann.id, .sealed = seal_by(ann.id, 36'000)};
    ids.push_back(db::insert_message(hub().db, m, clock().unix_ms())->id);
  }
  auto reply = ask(ann, requests::FetchHistory{general.id, std::nullopt, 100});
  ASSERT_TRUE(reply);
  const auto& history = qev::get<events::History>(reply.value());
  EXPECT_FALSE(history.complete);
  ASSERT_LT(history.messages.size(), 16u);
  EXPECT_EQ(history.messages.back().id, ids.back());  // the newest stay
  std::size_t total = 0;
  for (const auto& m : history.messages) total += message_size_estimate(m);
  EXPECT_LE(total, kMaxHistoryBytes);
  // The page must not be cut more than needed. As the messages are of equal size, the front one
  // stands in for the last one dropped: with it back, the total would pass the limit.
  EXPECT_GT(total + message_size_estimate(history.messages.front()), kMaxHistoryBytes);

  // One message stays however heavy it is.
  std::vector<records::MessageInfo> one(1);
  // The content alone fills the whole allowance. False means that nothing was cut, so the page is
  // never trimmed to empty.
  one[0].content = std::string(kMaxHistoryBytes, 'x');
  EXPECT_FALSE(trim_history(one));
  EXPECT_EQ(one.size(), 1u);
}

}  // namespace
}  // namespace qev::conn
