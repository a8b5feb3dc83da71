/*
 * Checks which invites a member is shown, in what form, and when short links are on. Each test
 * starts from the same four invites in the database and reads them back through invites_event(),
 * whose flag widens the list from the member's own invites to everybody's. Short links need both a
 * directory set in the hub and a setting other than "0".
 */
#include "server/hub/invites.hpp"

#include "db/settings.hpp"
#include "directory_probe.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::MemberRole;

class HubInvitesTest : public HubTest {
 protected:
  void SetUp() override {
    invite("mine", "ann");
    invite("theirs", "bob");
    invite("crown", "ann", MemberRole::owner);
    invite("vain", "ann");
    ASSERT_TRUE(db::set_invite_listed(hub().db, "mine", true));
    ASSERT_TRUE(db::set_invite_listed(hub().db, "vain", true));
    ASSERT_TRUE(db::meta_set(hub().db, db::key::vanity, "vain"));
  }
  void invite(const std::string& code, const std::string& by, MemberRole role = MemberRole::member) {
    ASSERT_TRUE(db::create_invite(hub().db, {code, by, std::nullopt, std::nullopt, role}, clock().unix_ms()));
    // Invites made in the same millisecond would have no certain order in the list.
    clock().advance(1ms);  // newest first
  }
  static std::vector<std::string> codes(const events::Invites& ev) {
    std::vector<std::string> out;
    // Joins code and short link with a space, so one comparison covers both.
    for (const auto& i : ev.invites) out.push_back(i.code + (i.short_ ? " " + *i.short_ : ""));
    return out;
  }
};

TEST_F(HubInvitesTest, WithoutTheHomeServiceShortLinksAreOffAndSayWhy) {
  hub().short_links_problem.set("Short links can't work for this server: no public address.");
  // The setting says on, so the absent directory alone is what keeps short links off.
  ASSERT_TRUE(db::meta_set(hub().db, db::key::short_links, "1"));
  EXPECT_FALSE(short_links_on(hub()));
  const auto ev = invites_event(hub(), "ann", true);
  EXPECT_EQ(codes(ev), (std::vector<std::string>{"theirs", "mine"})) << "no short links, no vanity, no owner invite";
  EXPECT_FALSE(ev.short_links);
  EXPECT_FALSE(ev.vanity);
  EXPECT_EQ(ev.short_links_problem, "Short links can't work for this server: no public address.");
  EXPECT_EQ(short_links_problem(hub()), ev.short_links_problem);
  directory_changed(hub());  // nothing to notify: no harm
}

TEST_F(HubInvitesTest, TheSettingTurnsShortLinksOffOnlyWithZero) {
  DirectoryProbe dir;
  hub().directory.set(dir.handle);
  struct Case {
    std::optional<std::string> setting;
    // The absent case must come first: the setting stays in the database between rounds, and
    // nothing here removes it.
    bool on;
  } cases[] = {{std::nullopt, true}, {"1", true}, {"", true}, {"no", true}, {"0", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting.value_or("absent"));
    if (c.setting) {
      ASSERT_TRUE(db::meta_set(hub().db, db::key::short_links, *c.setting));
    }
    EXPECT_EQ(short_links_on(hub()), c.on);
    const auto ev = invites_event(hub(), "ann", true);
    EXPECT_EQ(ev.short_links, c.on);
    EXPECT_EQ(ev.vanity, c.on ? std::optional<std::string>("vain") : std::nullopt);
    const std::vector<std::string> listed{"theirs", "mine https://qev.link/mine"}, plain{"theirs", "mine"};
    EXPECT_EQ(codes(ev), c.on ? listed : plain);
    // Links turned off by choice are not reported as a problem.
    EXPECT_FALSE(ev.short_links_problem);
  }
  directory_changed(hub());
  // Building the events in the loop sent no request; the single one comes from
  // directory_changed().
  EXPECT_EQ(dir.requests(), 1);
}

TEST_F(HubInvitesTest, AMemberWithoutTheRightSeesOnlyItsOwnInvites) {
  EXPECT_EQ(codes(invites_event(hub(), "bob", false)), std::vector<std::string>{"theirs"});
  // The owner invite and the vanity one are also ann's, but stay out of her own list too.
  EXPECT_EQ(codes(invites_event(hub(), "ann", false)), std::vector<std::string>{"mine"});
}

TEST_F(HubInvitesTest, TheFullLinkOfAnInvite) {
  // No directory is set in this test, so the full link does not depend on short links.
  EXPECT_EQ(invite_link_for(hub(), "mine"), "qev://qev.example/mine/AAECAwQFBgcI");
}

}  // namespace
}  // namespace qev::hub
