/*
 * Checks making, reusing, listing and taking back invites, the switch for short links, and invites
 * for bots. Time comes from the fixture's clock, so expiry times can be compared exactly and an
 * invite can be aged by moving the clock. A member can have 25 live invites, and the tests reach
 * that number for ordinary and for bot invites. Invites of a special sort are written straight to
 * the database.
 */
#include "server/conn/arms/invites.hpp"

#include "../fixture.hpp"
#include "db/invites.hpp"
#include "db/settings.hpp"
#include "server/conn/perms.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

class ConnInvitesTest : public ConnTest {
 protected:
  // For requests that must succeed: the check records a refusal but does not stop, and the value
  // is read right after it.
  events::InviteCreated created(Member& m, CreateInvite r) {
    auto reply = ask(m, r);
    EXPECT_TRUE(reply) << outcome(reply);
    return qev::get<events::InviteCreated>(reply.value());
  }
};

TEST_F(ConnInvitesTest, LimitsOfANewInvite) {
  Member& ann = member();
  // Zero uses means no limit, and is reported as no value rather than as 0.
  const auto unlimited = created(ann, {.max_uses = 0});
  EXPECT_EQ(unlimited.max_uses, std::nullopt);
  EXPECT_EQ(unlimited.expires_at, std::nullopt);
  EXPECT_EQ(unlimited.code.size(), 8u);
  EXPECT_NE(unlimited.link.find(unlimited.code), std::string::npos);

  const auto capped = created(ann, {.max_uses = 3, .expires_secs = 100'000'000});
  EXPECT_EQ(capped.max_uses, 3u);
  // The 100,000,000 seconds asked for are cut to 365 days: 31,536,000 seconds, given here in
  // milliseconds.
  EXPECT_EQ(capped.expires_at, clock().unix_ms() + 31'536'000'000);
  const auto row = db::invite(hub().db, capped.code);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->created_by, ann.id);
  EXPECT_FALSE(row->listed);  // short links are off without the home service
}

TEST_F(ConnInvitesTest, ReuseHandsBackTheSameInviteOutsideTheLimit) {
  Member& ann = member();
  // These 24 and the reusable one below make 25, the most a member can have.
  for (int i = 0; i < 24; ++i) created(ann, {.max_uses = 1});
  const auto first = created(ann, {.expires_secs = 3600, .reuse = true});
  // The limit is already reached, but an invite with the same terms exists and is handed back, so
  // no new one is needed.
  const auto again = created(ann, {.expires_secs = 3600, .reuse = true});
  EXPECT_EQ(again.code, first.code);
  EXPECT_EQ(said(ann, CreateInvite{}),
            "bad_request: You've made a lot of invite links already. Use one of those (Server Settings \u2192 Invites "
            "lists them).");
  // An expired invite frees its place.
  clock().advance(std::chrono::hours(2));
  // Only the one-hour invite has run out, the other 24 having no expiry, so this one is the 25th.
  EXPECT_EQ(said(ann, CreateInvite{}), "invite_created");
}

TEST_F(ConnInvitesTest, TakingInvitesBack) {
  Member& owner = member(MemberRole::owner);
  Member& ann = member();
  Member& bob = member();
  const auto anns = created(ann, {});
  // Bob neither made this invite nor has the right to manage those of others.
  EXPECT_EQ(said(bob, RevokeInvite{anns.code}),
            "forbidden: You don't have permission to take back other people's invites.");
  EXPECT_EQ(said(ann, RevokeInvite{anns.code}), "ok");
  EXPECT_EQ(said(ann, RevokeInvite{anns.code}), "not_found: That invite is gone already.");

  // The invite grants ownership, and for that it is refused even to the owner who made it.
  ASSERT_TRUE(db::create_invite(hub().db, {.code = "owner-x", .created_by = owner.id,
                                           .grants_role = MemberRole::owner}, clock().unix_ms()));
  EXPECT_EQ(said(owner, RevokeInvite{"owner-x"}), "bad_request: Owner links can't be taken back here.");
  ASSERT_TRUE(db::create_invite(hub().db, {.code = "our-place", .created_by = owner.id}, clock().unix_ms()));
  // The row is an ordinary invite; this setting is what marks its code as the community's own
  // link.
  ASSERT_TRUE(db::meta_set(hub().db, db::key::vanity, "our-place"));
  EXPECT_EQ(said(owner, RevokeInvite{"our-place"}),
            "bad_request: That's the community's own link: change it in Server Settings \u2192 Invites.");
  const auto bobs = created(bob, {});
  EXPECT_EQ(said(owner, RevokeInvite{bobs.code}), "ok");
}

TEST_F(ConnInvitesTest, ListingShowsOwnInvitesOrEveryonesToManagers) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  created(ann, {});
  created(admin, {});
  auto count = [&](Member& m) {
    auto reply = ask(m, ListInvites{});
    EXPECT_TRUE(reply);
    return qev::get<events::Invites>(reply.value()).invites.size();
  };
  EXPECT_EQ(count(ann), 1u);
  // The admin sees both invites, while ann sees just the one she made.
  EXPECT_EQ(count(admin), 2u);
}

TEST_F(ConnInvitesTest, ShortLinksAreTheOwnersSwitch) {
  Member& owner = member(MemberRole::owner);
  Member& admin = member(MemberRole::admin);
  EXPECT_EQ(said(admin, SetShortLinks{false}), "forbidden: Only the server's owner can turn short links on or off.");
  EXPECT_EQ(said(owner, SetShortLinks{true}), "bad_request: Short links can't work for this server.");
  // Once a problem is recorded, its text becomes the reply in place of the general one.
  hub().short_links_problem.set("No home service was given.");
  EXPECT_EQ(said(owner, SetShortLinks{true}), "bad_request: No home service was given.");
  // Turning short links off works even where they cannot be turned on, and answers with the list
  // of invites instead of "ok".
  EXPECT_EQ(said(owner, SetShortLinks{false}), "invites");
  EXPECT_EQ(db::meta_get(hub().db, db::key::short_links), "0");
}

TEST_F(ConnInvitesTest, BotInvites) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  EXPECT_EQ(said(ann, CreateBotInvite{}), "forbidden: You don't have permission to add bots.");
  const auto reply = ask(admin, CreateBotInvite{});
  ASSERT_TRUE(reply);
  const auto& ev = qev::get<events::InviteCreated>(reply.value());
  EXPECT_TRUE(ev.code.starts_with("bot-"));
  // The prefix takes 4 characters, leaving 16 for the rest of the code.
  EXPECT_EQ(ev.code.size(), 20u);
  EXPECT_EQ(ev.max_uses, 1u);
  // Seven days, in milliseconds.
  EXPECT_EQ(ev.expires_at, clock().unix_ms() + 604'800'000);
  EXPECT_TRUE(db::invite_is_bot(hub().db, ev.code));
  // With the one above these make 25, so the next request is refused.
  for (int i = 0; i < 24; ++i) ASSERT_TRUE(ask(admin, CreateBotInvite{}));
  EXPECT_EQ(said(admin, CreateBotInvite{}),
            "bad_request: You've made a lot of invite links already. Use one of those.");
}

}  // namespace
}  // namespace qev::conn
