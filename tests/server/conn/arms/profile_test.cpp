/*
 * Sends requests that change a member's own profile or the server's settings, and checks the
 * answer, the stored value and the events other members get. Names and descriptions are cleaned
 * before they are stored, so the tests compare the database with the cleaned form and not with
 * what was sent. Avatars are files uploaded beforehand, and the tests also follow when an old file
 * is removed.
 */
#include "server/conn/arms/profile.hpp"

#include "../fixture.hpp"
#include "db/assets.hpp"
#include "db/settings.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using namespace std::chrono_literals;
using requests::FileKind;

class ConnProfileTest : public ConnTest {};

TEST_F(ConnProfileTest, IdleAndDoNotDisturbShareOneBucket) {
  Member& ann = member();
  Member& bob = member();
  for (int i = 0; i < 6; ++i) {
    // The two branches have different types, so each is wrapped in Request to give the conditional
    // one. Alternating them spends six from the shared bucket.
    EXPECT_EQ(said(ann, i % 2 == 0 ? Request(SetIdle{true}) : Request(SetDnd{true})), "ok") << i;
  }
  EXPECT_EQ(said(ann, SetDnd{false}), "rate_limited: Slow down a little.");
  EXPECT_FALSE(bob.session->types().empty());  // the others saw the changes
  // Ten seconds give back one change: the first request takes it, and the other kind is then
  // refused.
  clock().advance(10s);
  EXPECT_EQ(said(ann, SetDnd{false}), "ok");
  EXPECT_EQ(said(ann, SetIdle{false}), "rate_limited: Slow down a little.");
}

TEST_F(ConnProfileTest, DisplayNames) {
  Member& ann = member();
  Member& bob = member();
  const std::string refused = "bad_request: Pick another name (not empty, not @everyone or @here).";
  // Leading @ signs don't hide a reserved name, and a name of nothing else counts as empty. Only
  // the whole word is reserved, so "everyone1" passes.
  EXPECT_EQ(said(ann, UpdateProfile{"@@everyone"}), refused);
  EXPECT_EQ(said(ann, UpdateProfile{"  "}), refused);
  EXPECT_EQ(said(ann, UpdateProfile{"@@"}), refused);
  EXPECT_EQ(said(ann, UpdateProfile{"everyone1"}), "ok");
  EXPECT_EQ(said(ann, UpdateProfile{std::string(40, 'a')}), "ok");
  // A name that is too long is cut to 32 characters, not refused.
  EXPECT_EQ(db::user(hub().db, ann.id)->name, std::string(32, 'a'));
  EXPECT_EQ(bob.session->types(), (std::vector<std::string>{"member_upserted", "member_upserted"}));
}

TEST_F(ConnProfileTest, ServerSettings) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  EXPECT_EQ(said(ann, UpdateServer{.name = "x"}), "forbidden: You don't have permission to change the server's settings.");
  ASSERT_TRUE(db::meta_set(hub().db, db::key::name, "Old"));
  // A blank name leaves the old one in place and doesn't stop the description from being saved.
  // The line break is dropped without a space, hence "oneline".
  EXPECT_EQ(said(admin, (UpdateServer{.name = "   ", .description = "line one\nline two"})), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::name), "Old");
  EXPECT_EQ(db::meta_get(hub().db, db::key::description), "line oneline two");
  EXPECT_EQ(said(admin, UpdateServer{.name = "  New   Place  "}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::name), "New Place");
  EXPECT_EQ(ann.session->types(), (std::vector<std::string>{"server_updated", "server_updated"}));
}

TEST_F(ConnProfileTest, AFailedSettingsWriteIsReportedAndStoresNothing) {
  Member& admin = member(MemberRole::admin);
  ASSERT_TRUE(db::meta_set(hub().db, db::key::name, "Old"));
  // Only the description's write fails. The name must still be "Old" afterwards, so the two
  // settings are stored together or not at all.
  sql("CREATE TRIGGER no_descriptions BEFORE INSERT ON meta WHEN NEW.key = 'description' "
      "BEGIN SELECT RAISE(ABORT, 'boom'); END");
  const auto reply = ask(admin, UpdateServer{.name = "New", .description = "d"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, events::ErrorCode::internal);
  EXPECT_EQ(db::meta_get(hub().db, db::key::name), "Old");
}

TEST_F(ConnProfileTest, Avatars) {
  Member& ann = member();
  Member& bob = member();
  const auto first = upload(ann, FileKind::avatar);
  const auto second = upload(ann, FileKind::avatar);
  // The file must be an avatar upload and the member's own; each of these three breaks one of the
  // two conditions.
  EXPECT_EQ(said(ann, SetAvatar{upload(ann, FileKind::attachment)}), "bad_request: upload the picture first");
  EXPECT_EQ(said(ann, SetAvatar{upload(ann, FileKind::sealed)}), "bad_request: upload the picture first");
  EXPECT_EQ(said(ann, SetAvatar{upload(bob, FileKind::avatar)}), "bad_request: upload the picture first");
  EXPECT_EQ(said(ann, SetAvatar{first}), "ok");
  EXPECT_EQ(said(ann, SetAvatar{first}), "ok");  // the same one again keeps it
  EXPECT_TRUE(db::file_by_id(hub().db, first));
  EXPECT_EQ(said(ann, SetAvatar{second}), "ok");
  EXPECT_FALSE(db::file_by_id(hub().db, first));  // nothing uses the old one
  // A picture that is also an emoji stays when the avatar changes.
  ASSERT_TRUE(db::add_emoji(hub().db, {second, "me", false, ann.id}, clock().unix_ms()));
  // An empty request clears the avatar. The file survives because the emoji still uses it, unlike
  // the first picture, which nothing used.
  EXPECT_EQ(said(ann, SetAvatar{}), "ok");
  EXPECT_TRUE(db::file_by_id(hub().db, second));
  EXPECT_EQ(db::user(hub().db, ann.id)->avatar, std::nullopt);
}

}  // namespace
}  // namespace qev::conn
