/*
 * Checks what the first start writes into a data folder and what later starts keep or replace.
 * Tests open a folder through open_or_create_community, several of them twice on the same folder,
 * and read the outcome from the meta, channels and invites tables. The meta key "initialized"
 * marks a finished set-up: it is absent after a failed one, and a value that cannot be read stops
 * the start. The time is passed in, so expiry can be compared exactly.
 */
#include "server/app/community.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "db/channels.hpp"
#include "db/fixture.hpp"
#include "db/invites.hpp"
#include "db/log_capture.hpp"
#include "db/settings.hpp"

namespace qev::db {
namespace {

using app::Community;
using app::kDefaultCommunityName;
using app::kOwnerInvitePrefix;
using app::open_or_create_community;
using app::set_up_community;
using app::StartSettings;

using records::ChannelKind;
using records::MemberRole;
using testing::int_of;
using testing::kDayMs;
using testing::kNow;
using testing::LogCapture;
using testing::run_sql;
using testing::TempDir;

// For starts that must succeed. There is no Community to return after an error, so the reason is
// reported first and then the whole test program ends, not just this test.
Community start(const StartSettings& settings, std::int64_t now = kNow) {
  auto c = open_or_create_community(settings, now);
  if (!c) {
    ADD_FAILURE() << c.error();
    std::abort();
  }
  return std::move(*c);
}

TEST(FirstStart, ANewFolderGetsTheCommunityItsIdentityAndItsInvites) {
  TempDir dir;
  // Neither "deep" nor "data" exists yet, so the start has to create both levels.
  const auto data = dir.path() / "deep" / "data";
  LogCapture log;
  Community c = start({data, {}, {}});
  EXPECT_TRUE(std::filesystem::exists(data / "server-cert.der"));
  EXPECT_TRUE(std::filesystem::exists(data / "server-key.der"));
  EXPECT_TRUE(std::filesystem::exists(data / "qev.db"));
  EXPECT_FALSE(c.identity.cert.empty());

  EXPECT_EQ(meta_get(c.db, "name"), "My Qev Server");
  EXPECT_EQ(meta_get(c.db, "description"), "");
  EXPECT_EQ(meta_get(c.db, "initialized"), "1");
  auto list = channels(c.db);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 4u);
  // Positions count separately within each kind: text channels have 0 and 1, and voice channels
  // begin at 0 again.
  const std::tuple<std::string, ChannelKind, int> expected[] = {
      {"General", ChannelKind::text, 0}, {"Links and clips", ChannelKind::text, 1},
      {"Lounge", ChannelKind::voice, 0}, {"Gaming", ChannelKind::voice, 1}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*list)[i].name, std::get<0>(expected[i]));
    EXPECT_EQ((*list)[i].kind, std::get<1>(expected[i]));
    EXPECT_EQ((*list)[i].position, std::get<2>(expected[i]));
    EXPECT_FALSE((*list)[i].private_);
  }

  // The code of the permanent invite is kept in meta; the invite itself is an ordinary row without
  // a use limit or expiry.
  const auto code = meta_get(c.db, "default_invite");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->size(), 10u);
  auto default_invite = invite(c.db, *code);
  ASSERT_TRUE(default_invite);
  EXPECT_EQ(default_invite->created_by, "server");
  EXPECT_EQ(default_invite->max_uses, std::nullopt);
  EXPECT_EQ(default_invite->expires_at, std::nullopt);
  EXPECT_EQ(default_invite->grants_role, MemberRole::member);
  auto owner_code = invite_code_for_role(c.db, MemberRole::owner, kNow);
  ASSERT_TRUE(owner_code);
  EXPECT_TRUE(owner_code->starts_with("owner-"));
  // 6 characters of prefix and 16 more.
  EXPECT_EQ(owner_code->size(), 22u);
  auto owner_invite = invite(c.db, *owner_code);
  EXPECT_EQ(owner_invite->max_uses, 1u);
  EXPECT_EQ(owner_invite->expires_at, kNow + 7 * kDayMs);

  int created = 0;
  // Each comparison adds 0 or 1, so the sum is the number of lines that announce the new
  // community.
  for (const std::string& line : log.lines()) created += line.find("created a new community: My Qev Server") != std::string::npos;
  EXPECT_EQ(created, 1);
}

TEST(FirstStart, ALaterStartKeepsTheNameAndStoresThePublicHost) {
  TempDir dir;
  { Community c = start({dir.path(), {}, std::string("  Night   Owls  ")}); }
  Community c = start({dir.path(), std::string("  example.org \t"), std::string("Renamed")});
  // The name given at the first start is trimmed and its inner runs of spaces shrink to one.
  // "Renamed" is ignored because the community exists already, whereas the public host is taken
  // from the later start.
  EXPECT_EQ(meta_get(c.db, "name"), "Night Owls");
  EXPECT_EQ(meta_get(c.db, "public_host"), "example.org");
  EXPECT_EQ(int_of(c.db, "SELECT COUNT(*) FROM channels"), 4);
  Community again = start({dir.path(), std::string("   "), {}});
  // A host of only spaces is trimmed to nothing and still stored, which clears "example.org".
  // Leaving the setting out is a different case from passing blanks.
  EXPECT_EQ(meta_get(again.db, "public_host"), "");
}

TEST(FirstStart, ANameOfNothingGivesTheDefaultName) {
  TempDir dir;
  // U+200B is not ordinary white space, so trimming spaces alone would leave a name that looks
  // empty.
  Community c = start({dir.path(), {}, std::string(" \xE2\x80\x8B ")});  // a zero-width space
  EXPECT_EQ(meta_get(c.db, "name"), "My Qev Server");
}

TEST(FirstStart, AFailureInsideTheSetUpLeavesNothingAndTheNextStartSetsUpOnce) {
  TempDir dir;
  {
    // Opening the database first creates the tables, so the trigger is in place before the
    // community is set up.
    Db db = testing::open_or_die(dir.path() / "qev.db");
    testing::fail_on(db, "boom", "INSERT ON invites");
  }
  auto failed = open_or_create_community({dir.path(), {}, {}}, kNow);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "boom");
  {
    Db db = testing::open_or_die(dir.path() / "qev.db");
    // Channels, marker and name are all absent, so the set-up is undone as a whole when one insert
    // fails.
    EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM channels"), 0);
    EXPECT_EQ(meta_get(db, "initialized"), std::nullopt);
    EXPECT_EQ(meta_get(db, "name"), std::nullopt);
    // The trigger is stored in the database and would make the next start fail too.
    run_sql(db, "DROP TRIGGER boom");
  }
  Community c = start({dir.path(), {}, {}});
  EXPECT_EQ(int_of(c.db, "SELECT COUNT(*) FROM channels"), 4);
  // The default invite and the owner's, one of each: the failed attempt added none.
  EXPECT_EQ(int_of(c.db, "SELECT COUNT(*) FROM invites"), 2);
}

// x'31' is a blob holding the byte of the text "1", so the key is present but has the wrong type.
// Taking that for "not set up" would run the set-up on a community in use.
TEST(FirstStart, AMarkerThatCannotBeReadIsAnErrorNotASecondSetUp) {
  TempDir dir;
  { Community c = start({dir.path(), {}, {}}); run_sql(c.db, "UPDATE meta SET value = x'31' WHERE key = 'initialized'"); }
  auto again = open_or_create_community({dir.path(), {}, {}}, kNow);
  EXPECT_FALSE(again.ok());
  Db db = testing::open_or_die(dir.path() / "qev.db");
  EXPECT_EQ(int_of(db, "SELECT COUNT(*) FROM channels"), 4);
}

TEST(FirstStart, ADataFolderThatCannotBeMadeIsAnError) {
  TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  auto c = open_or_create_community({dir.path() / "file" / "data", {}, {}}, kNow);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().message(), "creating " + (dir.path() / "file" / "data").string());
}

}  // namespace
}  // namespace qev::db
