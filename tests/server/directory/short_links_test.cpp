/*
 * Tests claiming, changing and removing a server's vanity code, and filling in the short link of a
 * new invite. A claim runs as a coroutine on an io_context that moves only when settle() polls it,
 * so a test can look at the database while the claim is suspended. The test then plays the home
 * service by calling answer(), which resumes the claim and lets it keep or undo what it stored.
 * The hub's database holds the shared state: the vanity setting plus the invite row behind it.
 * Tests must start a claim before answering it.
 */
#include "server/directory/short_links.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "db/invites.hpp"
#include "db/settings.hpp"
#include "server/hub/directory_probe.hpp"
#include "server/hub/fixture.hpp"
#include "server/hub/invites.hpp"

namespace qev::directory {
namespace {

using hub::testing::DirectoryProbe;
using hub::testing::FakeSession;
using hub::testing::HubTest;

constexpr std::string_view kOwner = "owner-id";
// The full refusal text, compared word for word both in events and inside the JSON reply, so it
// must stay free of characters that JSON would escape.
const std::string kShape = "Use 3 to 32 letters, digits and hyphens (not a hyphen first or last).";

// Claims and listings run on an io_context that the test polls; the home
// service is the test, answering through the task's handle.
class ClaimBench : public HubTest {
 protected:

  // An io_context that ran out of work stays stopped, and poll() then returns 0 at once, so
  // restart() has to come first. The loop goes on until a pass runs no handler, which means
  // whatever is left is waiting for something outside.
  void settle() {
    io_.restart();
    while (io_.poll() > 0) {
    }
  }

  // Starts a claim; its outcome lands in the returned cell once it ends.
  std::shared_ptr<std::optional<events::Event>> claim(std::optional<std::string> code) {
    // Shared between the test and the coroutine, so the cell outlives whichever of the two ends
    // first.
    auto cell = std::make_shared<std::optional<events::Event>>();
    // The lambda captures nothing and takes its state as parameters. It is called on the spot and
    // the closure dies with this statement, while parameters are kept in the coroutine's frame
    // across the wait; captures would dangle.
    asio::co_spawn(
        io_,
        [](std::shared_ptr<hub::Hub> hub, std::optional<std::string> code,
           std::shared_ptr<std::optional<events::Event>> cell,
           std::shared_ptr<hub::Standing> standing) -> asio::awaitable<void> {
          auto claiming = claim_vanity(std::move(hub), std::string(kOwner), std::move(code), std::move(standing));
          *cell = co_await std::move(claiming);
        }(hub_, std::move(code), cell, standing_),
        asio::detached);
    // When claim() returns, the claim has either ended, with the cell filled, or is suspended with
    // the cell empty. Tests read has_value() to tell which.
    settle();
    return cell;
  }
  // For claims that must end without an answer. One that waits fails the expectation and yields
  // Unknown, so the caller's own checks fail too instead of reading an empty optional.
  events::Event claim_now(std::optional<std::string> code) {
    auto cell = claim(std::move(code));
    EXPECT_TRUE(cell->has_value()) << "the claim waits";
    return cell->value_or(events::Unknown{});
  }

  // Answers the announcement the home-service task was asked for; false
  // when nobody asked.
  bool answer(AnnounceOutcome outcome) {
    // Requests without a reply handle are mere notifications. They are counted here because
    // receiving takes them out of the queue, where notified() could no longer find them.
    for (;;) {
      auto request = home_.receiver.try_receive();
      if (!request) return false;
      if (!request->reply) {
        ++notified_;
        continue;
      }
      request->reply->send(std::move(outcome));
      // Lets the resumed claim run on, so the test can check its result right after answer()
      // returns.
      settle();
      return true;
    }
  }
  // Requests that only asked for an announcement soon.
  int notified() {
    const int asked = home_.requests();
    return notified_ + asked;
  }

  // The vanity as stored ("" for an empty setting, "-" for none).
  std::string vanity() { return db::meta_get(hub().db, db::key::vanity).value_or("-"); }
  std::optional<db::InviteRow> invite(std::string_view code) { return db::invite(hub().db, code); }
  void make_vanity(const std::string& code) {
    // Seeds the three things a finished claim leaves behind: the invite, its listed flag and the
    // vanity setting. The ASSERT macros return from this helper alone, so a failed step does not
    // stop the calling test.
    ASSERT_TRUE(db::create_invite(hub().db, {code, std::string(kOwner)}, clock().unix_ms()));
    ASSERT_TRUE(db::set_invite_listed(hub().db, code, true));
    ASSERT_TRUE(db::meta_set(hub().db, db::key::vanity, code));
  }

  static std::string error_of(const events::Event& event) {
    const auto* error = qev::get_if<events::Error>(&event);
    return error ? error->message : "(no error)";
  }
  // A missing vanity and an event of the wrong type both come back as nullopt, so the expectation
  // inside is what tells them apart.
  static std::optional<std::string> vanity_of(const events::Event& event) {
    const auto* invites = qev::get_if<events::Invites>(&event);
    EXPECT_TRUE(invites) << "not an invites event";
    return invites ? invites->vanity : std::nullopt;
  }

  asio::io_context io_;
  DirectoryProbe home_;
  int notified_ = 0;
  // The claiming session's; a removal marks it.
  std::shared_ptr<hub::Standing> standing_ = std::make_shared<hub::Standing>();
};

class ShortLinksTest : public ClaimBench {
 protected:
  // Setting the handle is what gives the hub a home service to ask. NoHomeTest skips this step and
  // so exercises the hub without one.
  ShortLinksTest() { hub().directory.set(home_.handle); }
};

// A server without the home-service task.
class NoHomeTest : public ClaimBench {};

// The refusals come from local checks alone: claim_now() would fail if a claim waited, and nothing
// may be announced or stored. The lengths sit one outside each bound, 2 and 33 characters against
// 3 to 32. " Friends1 " matches the stored "friends1" only after trimming and lowercasing.
TEST_F(ShortLinksTest, CodesThatCannotBeClaimedAreRefusedBeforeAsking) {
  ASSERT_TRUE(db::create_invite(hub().db, {"friends1", "someone"}, clock().unix_ms()));
  struct Case {
    std::string code, message;
  } cases[] = {
      {"ab", kShape},
      {std::string(33, 'a'), kShape},
      {"-abc", kShape},
      {"abc-", kShape},
      {"a_bc", kShape},
      {"ab\xc3\xa7", kShape},
      {"docs", "That one is kept for qev.link itself."},
      {"qev-fans", "That one is kept for qev.link itself."},
      {" Friends1 ", "That's one of this server's invites already. Pick another."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const events::Event event = claim_now(c.code);
    const auto* error = qev::get_if<events::Error>(&event);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, events::ErrorCode::bad_request);
    EXPECT_EQ(error->message, c.message);
  }
  EXPECT_EQ(notified(), 0);
  EXPECT_EQ(vanity(), "-");
}

// With no vanity set, an absent code and a blank one both succeed without one. Once "mycode" is
// set, " MyCode " normalises to the same code and counts as unchanged.
TEST_F(ShortLinksTest, UnchangedOrNoCodeChangesNothing) {
  EXPECT_EQ(vanity_of(claim_now(std::nullopt)), std::nullopt);
  EXPECT_EQ(vanity_of(claim_now("   ")), std::nullopt);
  make_vanity("mycode");
  EXPECT_EQ(vanity_of(claim_now(" MyCode ")), "mycode");
  EXPECT_EQ(notified(), 0);
  // Treating the same code as a replacement would delete the old invite, which here is also the
  // new one.
  EXPECT_TRUE(invite("mycode"));
}

// The swap happens in two stages. Before the answer the new code is already stored and the old
// invite is merely unlisted, so it can still be restored; the old row is deleted once the home
// service has accepted.
TEST_F(ShortLinksTest, AClaimTheHomeServiceTakesReplacesTheOldCode) {
  make_vanity("oldie");
  auto claimed = claim(" New-Code ");
  EXPECT_FALSE(claimed->has_value());  // waiting for the home service
  // Meanwhile the new code is the vanity and listed; the old one is not listed.
  EXPECT_EQ(vanity(), "new-code");
  ASSERT_TRUE(invite("new-code"));
  EXPECT_TRUE(invite("new-code")->listed);
  EXPECT_EQ(invite("new-code")->created_by, kOwner);
  // A vanity invite has neither a use limit nor an expiry.
  EXPECT_FALSE(invite("new-code")->max_uses || invite("new-code")->expires_at);
  EXPECT_FALSE(invite("oldie")->listed);

  ASSERT_TRUE(answer(stored::AnnounceReply{}));
  ASSERT_TRUE(claimed->has_value());
  EXPECT_EQ(vanity_of(**claimed), "new-code");
  EXPECT_FALSE(invite("oldie"));
}

// Covers both ways to lose a claim. A refusal inside a reply is shown as the home service worded
// it, while a failed request is wrapped in a sentence that says to try again.
TEST_F(ShortLinksTest, ARefusalOrNoAnswerPutsEverythingBack) {
  struct Case {
    AnnounceOutcome outcome;
    std::string message;
  } cases[] = {
      {[] {
         stored::AnnounceReply r;
         r.vanity_refused = "Someone else has that one.";
         return AnnounceOutcome(r);
       }(),
       "Someone else has that one."},
      {fail(std::string("couldn't reach home.test: refused")),
       "Couldn't reach qev.link: couldn't reach home.test: refused. Try again in a moment."},
  };
  make_vanity("oldie");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The same code is claimed in both rounds, which works only if the first round removed its
    // invite; a leftover "shiny" would be refused as already one of the server's invites.
    auto claimed = claim("shiny");
    ASSERT_TRUE(answer(c.outcome));
    ASSERT_TRUE(claimed->has_value());
    EXPECT_EQ(error_of(**claimed), c.message);
    EXPECT_EQ(vanity(), "oldie");
    EXPECT_TRUE(invite("oldie")->listed);
    EXPECT_FALSE(invite("shiny"));
    EXPECT_EQ(notified(), 1);  // the home service hears the old code again soon
  }
}

// A member removed before the claim, or while the home service is asked,
// claims nothing: the removal's mark refuses the claim's stores, and one
// that lands during the wait takes back what was made, even when the home
// service took the code. The claim holds no act while it waits, so a
// removal then lands without waiting for the home service.
TEST_F(ShortLinksTest, AClaimOfARemovedMemberLeavesEverythingAsItWas) {
  make_vanity("oldie");
  FakeSession& claimer = login_quiet(add_member(std::string(kOwner)));
  // Replaces the fixture's standalone standing with the one the hub keeps for this session, so the
  // removal started below marks the very object the claim checks.
  standing_ = hub::standing_of(hub(), claimer.id);
  for (const bool during : {false, true}) {
    SCOPED_TRACE(during ? "removed while the home service is asked" : "removed before");
    // The first round marks the standing by hand, so the claim is turned away before it stores or
    // asks anything.
    if (!during) standing_->mark();
    auto claimed = claim("shiny");
    if (during) {
      ASSERT_FALSE(claimed->has_value());
      EXPECT_EQ(vanity(), "shiny");
      // The claim is suspended at this point with "shiny" stored. The removal must land while it
      // still waits, which would be impossible if the claim held on to its act.
      const Removing removal = start_removal(std::string(kOwner), stored_nothing);
      run_tasks();
      EXPECT_TRUE(removal.landed()) << "the removal waited for the home service";
      // The home service accepts, yet the claim must still end as banned: the mark is checked
      // again after the wait and outranks the answer.
      ASSERT_TRUE(answer(stored::AnnounceReply{}));
    } else {
      EXPECT_FALSE(answer(stored::AnnounceReply{})) << "the home service is not asked";
      // Clears the mark so that the second round's claim gets as far as asking the home service.
      standing_->unmark();
    }
    ASSERT_TRUE(claimed->has_value());
    const auto* error = qev::get_if<events::Error>(&**claimed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, events::ErrorCode::banned);
    EXPECT_EQ(error->message, "You are not a member of this server.");
    EXPECT_EQ(vanity(), "oldie");
    EXPECT_TRUE(invite("oldie")->listed);
    EXPECT_FALSE(invite("shiny"));
  }
}

// An empty code with a vanity in place is a removal. It ends without waiting for the home service,
// which just gets a notification, and the setting stays in the table as an empty value instead of
// disappearing.
TEST_F(ShortLinksTest, TakingTheVanityAwayDeletesItsInvite) {
  make_vanity("oldie");
  EXPECT_EQ(vanity_of(claim_now("")), std::nullopt);
  EXPECT_EQ(vanity(), "");
  EXPECT_FALSE(invite("oldie"));
  EXPECT_EQ(notified(), 1);
}

TEST_F(ShortLinksTest, ADatabaseFailureUndoesWhatWasMade) {
  // Set before the trigger exists, so the setting already has a row and storing the new code is an
  // update, which is what the trigger watches.
  make_vanity("oldie");
  // The abort hits only a write of 'broken', so a write of "oldie" would still pass. The failure
  // strikes at the setting, and the invite made for the new code must not survive it.
  sql("CREATE TRIGGER full BEFORE UPDATE ON meta WHEN NEW.value = 'broken' "
      "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;");
  const events::Event event = claim_now("broken");
  const auto* error = qev::get_if<events::Error>(&event);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, events::ErrorCode::internal);
  EXPECT_NE(error->message.find("the disk is full"), std::string::npos) << error->message;
  EXPECT_FALSE(invite("broken"));
  EXPECT_EQ(vanity(), "oldie");
  EXPECT_TRUE(invite("oldie")->listed);
  EXPECT_EQ(notified(), 0);
}

// Two claims at once must not both swap the vanity, or the second would record the wrong old code
// and restore or delete the wrong invite.
TEST_F(ShortLinksTest, ClaimsTakeTurns) {
  auto first = claim("first-code");
  auto second = claim("second-code");
  EXPECT_EQ(vanity(), "first-code");  // the second waits for the lock
  // One answer moves both claims: the first ends and lets go of the lock, then the second takes
  // it, makes its own swap and waits for an answer of its own.
  ASSERT_TRUE(answer(stored::AnnounceReply{}));
  EXPECT_EQ(vanity_of(**first), "first-code");
  EXPECT_FALSE(second->has_value());
  // Now the second runs, with the first's code as the current one.
  EXPECT_EQ(vanity(), "second-code");
  EXPECT_FALSE(invite("first-code")->listed);
  ASSERT_TRUE(answer(stored::AnnounceReply{}));
  EXPECT_EQ(vanity_of(**second), "second-code");
  EXPECT_FALSE(invite("first-code"));
}

TEST_F(NoHomeTest, WithoutTheHomeServiceTheGeneralReasonIsGiven) {
  EXPECT_EQ(error_of(claim_now("mycode")), "Short links are off for this server.");
}

// A reason recorded at start-up takes the place of the general sentence and is passed on
// unchanged.
TEST_F(NoHomeTest, WithoutTheHomeServiceStartUpsReasonIsGiven) {
  hub().short_links_problem.set("This server was started with short links off (--directory off).");
  EXPECT_EQ(error_of(claim_now("mycode")), "This server was started with short links off (--directory off).");
}

// The home service is available here, so the stored setting alone, "0" for off, is enough to
// refuse the claim.
TEST_F(ShortLinksTest, ShortLinksTurnedOffAreSaidFirst) {
  ASSERT_TRUE(db::meta_set(hub().db, db::key::short_links, "0"));
  EXPECT_EQ(error_of(claim_now("mycode")), "Turn short links on first.");
}

TEST_F(ShortLinksTest, TheTaskRepliesWithTheRequestsIdAfterLettingGo) {
  auto& session = login_quiet(add_member("member-1"));
  // "ab" is too short, so both tasks end without asking the home service. Id 0 stands for a
  // request that wants no reply, which is why two runs leave one body, carrying "re":7.
  for (const std::uint64_t id : {0u, 7u}) {
    asio::co_spawn(io_, claim_vanity_task("member-1", "ab", hub_, session.outbox, id, standing_), asio::detached);
    settle();
  }
  const auto bodies = session.bodies();
  ASSERT_EQ(bodies.size(), 1u);  // nothing for the id 0
  EXPECT_EQ(bodies[0], R"({"re":7,"ev":{"type":"error","code":"bad_request","message":")" + kShape + R"("}})");
}

class ListInviteTest : public ShortLinksTest {
 protected:
  events::InviteCreated list(const std::string& code, std::optional<AnnounceOutcome> outcome) {
    events::InviteCreated made;
    made.code = code;
    made.link = "qev://full/" + code;
    // Filled with junk so the tests can see that list_invite() overwrites or clears both fields
    // instead of leaving what it was given.
    made.short_ = "stale";
    made.short_problem = "stale";
    auto cell = std::make_shared<std::optional<events::InviteCreated>>();
    asio::co_spawn(
        io_,
        [](std::shared_ptr<hub::Hub> hub, events::InviteCreated made,
           std::shared_ptr<std::optional<events::InviteCreated>> cell) -> asio::awaitable<void> {
          *cell = co_await list_invite(std::move(hub), std::move(made));
        }(hub_, made, cell),
        asio::detached);
    settle();
    // Without an outcome nobody answers, so the coroutine has to finish by itself; if it asked and
    // waited, the cell would still be empty below.
    if (outcome) {
      EXPECT_TRUE(answer(std::move(*outcome)));
    }
    EXPECT_TRUE(cell->has_value());
    return cell->value_or(events::InviteCreated{});
  }
  void add_invite(const std::string& code, bool listed) {
    ASSERT_TRUE(db::create_invite(hub().db, {code, "member-1"}, clock().unix_ms()));
    ASSERT_TRUE(db::set_invite_listed(hub().db, code, listed));
  }
};

// The full link survives in every case, and exactly one of the short link and the problem is set.
// A code counts as taken when it appears anywhere in the reply's list, here in second place.
TEST_F(ListInviteTest, AListedInviteGetsItsShortLinkOrTheReasonItHasNone) {
  add_invite("listed01", true);
  struct Case {
    AnnounceOutcome outcome;
    std::optional<std::string> short_, problem;
  } cases[] = {
      {stored::AnnounceReply{}, "https://qev.link/listed01", std::nullopt},
      {[] {
         stored::AnnounceReply r;
         r.taken = {"other", "listed01"};
         return AnnounceOutcome(r);
       }(),
       std::nullopt,
       "qev.link has that code for another community already (very rare): this invite works as a full link."},
      {fail(std::string("home.test took too long to answer")), std::nullopt,
       "Couldn't list it at qev.link (home.test took too long to answer): this invite works as a full link."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem.value_or("listed"));
    const events::InviteCreated event = list("listed01", c.outcome);
    EXPECT_EQ(event.link, "qev://full/listed01");
    EXPECT_EQ(event.short_, c.short_);
    EXPECT_EQ(event.short_problem, c.problem);
    EXPECT_FALSE(event.vanity || event.vanity_link);
  }
}

// An unlisted invite has no short link and that is no problem to report, so both fields are
// cleared. The vanity is added from the stored setting, whichever invite the event is about.
TEST_F(ListInviteTest, AnUnlistedInviteIsNotAskedForAndCarriesTheVanity) {
  add_invite("quiet001", false);
  make_vanity("mycode");
  const events::InviteCreated event = list("quiet001", std::nullopt);
  EXPECT_FALSE(event.short_ || event.short_problem);
  EXPECT_EQ(event.vanity, "https://qev.link/mycode");
  EXPECT_EQ(event.vanity_link, hub::invite_link_for(hub(), "mycode"));
  EXPECT_EQ(notified(), 0);
}

}  // namespace
}  // namespace qev::directory
