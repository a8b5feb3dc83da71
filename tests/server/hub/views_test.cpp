/*
 * Checks what the hub tells its viewers about the server, the AFK channel and a member, by storing
 * data first and then reading the view back. Settings, emojis and reports are written straight to
 * the database, so a fresh answer shows that the kept server view noticed the write by itself. The
 * broadcast test follows that view into the frames of four connected sessions. Presence comes from
 * logged-in sessions, while membership comes from the stored rows.
 */
#include "server/hub/views.hpp"

#include "db/assets.hpp"
#include "db/inbox.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "server/hub/presence.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::ChannelKind;
using records::MemberRole;

class HubViewsTest : public HubTest {
 protected:
  // A failed ASSERT in this void helper ends the helper, not the test, so the checks after it
  // still run against the old value.
  void setting(std::string_view key, std::string_view value) { ASSERT_TRUE(db::meta_set(hub().db, key, value)); }
};

TEST_F(HubViewsTest, TheServerViewReadsTheSettingsExactly) {
  records::ServerInfo info = server_info(hub());
  EXPECT_EQ(info.name, "Qev Server");
  EXPECT_EQ(info.description, "");
  EXPECT_EQ(info.fingerprint, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
  EXPECT_FALSE(info.icon);
  EXPECT_NE(body_of(events::ServerUpdated{info}).find("\"description\":\"\""), std::string::npos)
      << "an empty description is still written";

  setting(db::key::name, "Lounge");
  setting(db::key::icon, "");
  EXPECT_EQ(server_info(hub()).name, "Lounge");
  EXPECT_FALSE(server_info(hub()).icon) << "an empty icon counts as none";

  struct Case {
    const char* value;
    // Only the exact text 1 turns a switch on: true, the empty string and a 1 with a trailing
    // space all read as off.
    bool on;
  } cases[] = {{"1", true}, {"0", false}, {"", false}, {"true", false}, {"1 ", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.value + "\"");
    setting(db::key::bug_reports, c.value);
    setting(db::key::plugin_submissions, c.value);
    info = server_info(hub());
    EXPECT_EQ(info.bug_reports, c.on);
    EXPECT_EQ(info.plugin_submissions, c.on);
  }
}

// The server view is kept between reads: every kind of write behind it must
// show in the next read, whoever makes it.
TEST_F(HubViewsTest, TheKeptServerViewFollowsEveryWriteBehindIt) {
  add_member("ann", MemberRole::owner);
  const records::ServerInfo before = server_info(hub());
  EXPECT_EQ(server_info(hub()), before) << "nothing written, nothing changes";

  ASSERT_TRUE(db::add_emoji(hub().db, {"e1", "wave", false, "ann"}, clock().unix_ms()));
  // Reading after each write matters: the view is made anew in between, so one write cannot hide
  // that the next went unnoticed.
  ASSERT_EQ(server_info(hub()).emojis.size(), 1u);
  ASSERT_TRUE(db::add_bug_report(hub().db, {"It broke", "", "", "", "", records::ReportKind::bug}, clock().unix_ms()));
  EXPECT_EQ(server_info(hub()).new_bug_reports, 1u);
  const auto voice = add_channel("afk", ChannelKind::voice);
  EXPECT_EQ(server_info(hub()).afk_channel, voice.id) << "the AFK channel comes from the channel list";

  {
    // Written and taken back: the view shows what is stored.
    auto conn = hub().db.lock();
    // No commit follows, so the transaction rolls back when tx is destroyed; tx goes before conn,
    // in reverse order of declaration, while the connection is still locked.
    auto tx = db::Transaction::begin(conn);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db::meta_set(conn, db::key::name, "Never"));
  }
  EXPECT_EQ(server_info(hub()).name, "Qev Server");

  // Another connection to the same file, as a second process would write.
  auto other = db::open(hub().db.path());
  ASSERT_TRUE(other) << other.error().chain();
  ASSERT_TRUE(db::meta_set(*other, db::key::name, "Elsewhere"));
  EXPECT_EQ(server_info(hub()).name, "Elsewhere");
  ASSERT_TRUE(db::delete_emoji(*other, "e1"));
  EXPECT_TRUE(server_info(hub()).emojis.empty());
}

TEST_F(HubViewsTest, AServerViewWithAFailedReadIsNotKept) {
  add_member("ann", MemberRole::owner);
  ASSERT_TRUE(db::add_emoji(hub().db, {"e1", "wave", false, "ann"}, clock().unix_ms()));
  ASSERT_EQ(server_info(hub()).emojis.size(), 1u);
  // A renamed table fails the read and, being no row's write, tells the
  // kept view nothing; neither does renaming it back.
  auto rename = [&](const char* from, const char* to) {
    auto conn = hub().db.lock();
    ASSERT_TRUE(conn.exec(std::string("ALTER TABLE ") + from + " RENAME TO " + to));
  };
  // The rename alone would leave the kept view, with its one emoji, in place; the setting write
  // after it is what forces the read that fails.
  rename("emojis", "emojis_away");
  setting(db::key::name, "Lounge");  // read again next time
  EXPECT_TRUE(server_info(hub()).emojis.empty()) << "the failed read shows as none";
  rename("emojis_away", "emojis");
  EXPECT_EQ(server_info(hub()).emojis.size(), 1u) << "read again, not the failure's default kept";
}

TEST_F(HubViewsTest, EachViewerGetsItsTrimOfTheServerView) {
  add_member("ann", MemberRole::owner);
  add_member("bob", MemberRole::admin);
  add_member("cid");
  add_member("dan");
  setting(db::key::giphy_key, "g-key");
  ASSERT_TRUE(db::add_bug_report(hub().db, {"It broke", "", "", "", "", records::ReportKind::bug}, clock().unix_ms()));
  FakeSession& ann = login_quiet("ann");
  FakeSession& bob = login_quiet("bob");
  FakeSession& cid = login_quiet("cid");
  FakeSession& dan = login_quiet("dan");
  ASSERT_TRUE(db::remove_member(hub().db, "dan", false, clock().unix_ms()));  // kicked, still connected

  broadcast_server(hub());
  const auto owner = ann.frames(), admin = bob.frames(), member = cid.frames(), stranger = dan.frames();
  ASSERT_EQ(owner.size(), 1u);
  ASSERT_EQ(admin.size(), 1u);
  ASSERT_EQ(member.size(), 1u);
  ASSERT_EQ(stranger.size(), 1u);
  const auto text = [](const Frame& f) { return std::string(frame_bytes(f)); };
  // The owner's frame carries the count of 1, while the admin's lacks the field altogether rather
  // than showing 0.
  EXPECT_NE(text(owner[0]).find("\"new_bug_reports\":1"), std::string::npos);
  EXPECT_EQ(text(admin[0]).find("new_bug_reports"), std::string::npos);
  EXPECT_NE(text(admin[0]).find("\"giphy_key\":\"g-key\""), std::string::npos);
  EXPECT_EQ(text(stranger[0]).find("giphy_key"), std::string::npos);
  // Sharing one buffer also means that what was checked in the admin's text holds for the plain
  // member's.
  EXPECT_TRUE(same_buffer(admin[0], member[0])) << "one encoding per kind of viewer";

  EXPECT_EQ(server_info_for(hub(), "ann").new_bug_reports, 1u);
  EXPECT_EQ(server_info_for(hub(), "cid").new_bug_reports, 0u);
  EXPECT_EQ(server_info_for(hub(), "nobody").giphy_key, "");
}

TEST_F(HubViewsTest, TheAfkSetting) {
  // Both names count as afk, as the match further down shows, so it must be the kind and the
  // privacy that rule these two channels out.
  const auto text = add_channel(" AFK ", ChannelKind::text);
  const auto hidden = add_channel("afk", ChannelKind::voice, true);
  EXPECT_EQ(afk_setting(hub()), std::nullopt) << "a text or private channel named afk is no AFK channel";
  const auto voice = add_channel(" aFk ", ChannelKind::voice);
  // With no setting stored, the channel is found by name, ignoring case and outer spaces, and 30
  // minutes is the default.
  EXPECT_EQ(afk_setting(hub()), (AfkSetting{voice.id, 30}));
  EXPECT_EQ(server_info(hub()).afk_channel, voice.id);
  EXPECT_EQ(server_info(hub()).afk_minutes, 30u);

  const std::string id = std::to_string(voice.id);
  // A stored value is a channel id, then optional minutes. A 0 is raised to 1, abc falls back to
  // 30, and 3000 passes unchanged; in the padded case the plus sign, the spaces and the word extra
  // are skipped over, leaving 12. A malformed, unknown, text or private id gives no AFK channel.
  struct Case {
    std::string stored;
    std::optional<AfkSetting> expected;
  } cases[] = {
      {"off", std::nullopt},
      {id, AfkSetting{voice.id, 30}},
      {id + " 0", AfkSetting{voice.id, 1}},
      {id + " abc", AfkSetting{voice.id, 30}},
      {id + " 3000", AfkSetting{voice.id, 3000}},
      {"  +" + id + "   12  extra", AfkSetting{voice.id, 12}},
      {"abc 5", std::nullopt},
      {"", std::nullopt},
      {std::to_string(text.id) + " 5", std::nullopt},
      {std::to_string(hidden.id) + " 5", std::nullopt},
      {"999999 5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("\"" + c.stored + "\"");
    // Once a value is stored, even an empty one, the lookup by name no longer steps in, although
    // the channel named aFk is still there.
    setting(db::key::afk, c.stored);
    EXPECT_EQ(afk_setting(hub()), c.expected);
  }
}

TEST_F(HubViewsTest, MemberViewsAndWhoIsOnline) {
  add_member("ann");
  add_member("out");
  ASSERT_TRUE(db::remove_member(hub().db, "out", true, clock().unix_ms()));
  EXPECT_FALSE(current_member_view(hub(), "out")) << "banned";
  EXPECT_FALSE(current_member_view(hub(), "nobody"));
  ASSERT_TRUE(current_member_view(hub(), "ann"));
  EXPECT_FALSE(current_member_view(hub(), "ann")->online);

  // Three sessions of ann must count as one user online.
  FakeSession& a1 = login_quiet("ann");
  login_quiet("ann");
  login_quiet("ann");
  EXPECT_EQ(online_users(hub()), 1u);
  EXPECT_TRUE(is_online(hub(), "ann"));
  // Set through one of the three sessions, yet it shows on the view of the member as a whole.
  set_dnd(hub(), a1.id, true);
  const auto view = current_member_view(hub(), "ann");
  EXPECT_TRUE(view->online);
  EXPECT_TRUE(view->dnd);
  EXPECT_FALSE(view->idle);
}

}  // namespace
}  // namespace qev::hub
