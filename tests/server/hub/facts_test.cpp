#include "server/hub/facts.hpp"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "db/invites.hpp"
#include "fixture.hpp"
#include "proto/rights.hpp"
#include "server/hub/join.hpp"
#include "support/bounded_thread.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::MemberRole;

class HubFactsTest : public HubTest {
 protected:
  // What the casino reads of the member through this session of hers.
  MemberFacts facts(const FakeSession& s) { return *facts_of(hub(), s.id)->get(); }
  std::int64_t role_with(rights::Perms perms) {
    auto role = db::create_role(hub().db, "r" + std::to_string(++roles_), 0, perms, false);
    EXPECT_TRUE(role);
    return role ? role->id : 0;
  }
  void add_bot(const std::string& id) { EXPECT_TRUE(db::upsert_member(hub().db, id, id, MemberRole::member, true, 1)); }

  int roles_ = 0;
};

TEST_F(HubFactsTest, TheFactsAreHerRowAndTheRightsOfTheRolesSheHolds) {
  add_member("olive", MemberRole::owner);
  add_member("adam", MemberRole::admin);
  add_member("hal");
  give_roles("hal", {role_with(rights::perm::kick_members), role_with(rights::perm::manage_server)});
  add_member("cid");
  give_roles("cid", {role_with(rights::perm::all & ~rights::perm::manage_server)});
  add_bot("beep");
  struct Case {
    const char* user;
    MemberFacts want;
  } cases[] = {
      {"olive", {.server_owner = true, .may_manage = true, .name = "olive's name"}},
      {"adam", {.may_manage = true, .name = "adam's name"}},
      {"hal", {.may_manage = true, .name = "hal's name"}},  // one of her roles gives it
      {"cid", {.name = "cid's name"}},                      // every right but that one
      {"beep", {.bot = true, .name = "beep"}},
      {"nobody", {.name = "Someone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(read_facts(hub().db, c.user), c.want);
  }
}

// Roles that cannot be read give no rights: a failure never grants one.
TEST_F(HubFactsTest, UnreadableRolesGiveNoRights) {
  add_member("hal");
  give_roles("hal", {role_with(rights::perm::manage_server)});
  sql("DROP TABLE roles");
  EXPECT_EQ(read_facts(hub().db, "hal"), MemberFacts{.name = "hal's name"});
}

TEST_F(HubFactsTest, HerSessionsShareTheCellTheLoginFilled) {
  add_member("adam", MemberRole::admin);
  FakeSession& first = login("adam");
  FakeSession& second = login("adam");
  EXPECT_EQ(facts_of(hub(), first.id), facts_of(hub(), second.id));
  EXPECT_TRUE(facts(first).may_manage);
  // A session that is not registered has facts of its own, and none.
  EXPECT_NE(facts_of(hub(), SessionId{999}), facts_of(hub(), first.id));
  EXPECT_EQ(*facts_of(hub(), SessionId{999})->get(), MemberFacts{});
}

// A change stored while a login is under way, after it read the member and
// before it registered the session, finds no cell to refresh: the login's
// own read, made after the registration, has it.
TEST_F(HubFactsTest, AChangeStoredDuringALoginIsNotMissed) {
  add_member("adam");
  hub().after_login_read = [this] {
    ASSERT_TRUE(db::set_role(hub().db, "adam", MemberRole::admin));
    refresh_facts(hub(), "adam");
  };
  FakeSession& session = login("adam");
  EXPECT_TRUE(facts(session).may_manage);
}

// Members whose sessions have all ended are forgotten as logins come: the
// registry never holds more than twice the members it last kept, nor
// fewer than 64 before it looks.
TEST_F(HubFactsTest, TheRegistryForgetsMembersWhoseSessionsAllEnded) {
  for (int i = 0; i < 300; ++i) {
    const std::string id = "m" + std::to_string(i);
    add_member(id);
    session_ended(hub(), login(id).id);
  }
  EXPECT_LE(hub().facts->size(), 64u);
}

// A join that stores what the member is reaches the sessions she has open:
// the name she logs in with, stored before her new session is registered
// (which may yet be refused), and a role her invite raised.
TEST_F(HubFactsTest, AJoinReachesTheSessionsSheHasOpen) {
  add_member("ann");
  FakeSession& ann = login("ann");
  ASSERT_TRUE(join(hub(), "ann", "Ann anew", std::nullopt, ip("192.0.2.1")));
  EXPECT_EQ(facts(ann).name, "Ann anew");
  ASSERT_TRUE(db::create_invite(hub().db, {"crown", "server", 1, std::nullopt, MemberRole::admin}, clock().unix_ms()));
  ASSERT_TRUE(join(hub(), "ann", "Ann", "crown", ip("192.0.2.1")));
  EXPECT_TRUE(facts(ann).may_manage) << "an invite that raised her role";
  EXPECT_EQ(facts(ann).name, "Ann");

  // Her row gone under a session that lingers (a kick's moment before its
  // close, or a second join racing the first): a bot invite stores her anew.
  add_member("beep");
  FakeSession& beep = login("beep");
  sql("DELETE FROM users WHERE id = 'beep'");
  ASSERT_TRUE(db::create_bot_invite(hub().db, "robot", "m0", clock().unix_ms() + 60'000, clock().unix_ms()));
  ASSERT_TRUE(join(hub(), "beep", "Beep", "robot", ip("192.0.2.2")));
  EXPECT_TRUE(facts(beep).bot);
}

// The casino finds the facts of a member while a session of hers holds
// them, and asks holding the database, as its operations do: the lookup
// takes no lock that comes before it.
TEST_F(HubFactsTest, TheCasinoFindsTheFactsOfMembersWithASession) {
  add_member("ann");
  add_member("bob");
  FakeSession& ann = login("ann");
  const auto find = [&](const char* user) {
    auto held = hub().db.lock();
    return hub().facts->find(user);
  };
  ASSERT_NE(find("ann"), nullptr);
  EXPECT_EQ(*find("ann"), facts(ann));
  EXPECT_EQ(find("bob"), nullptr) << "no session of hers";
  session_ended(hub(), ann.id);
  EXPECT_EQ(find("ann"), nullptr) << "her sessions have all ended";
}

// A cell is read on other threads while it is published: every read is one
// whole snapshot, never half of one publication and half of the next, and
// stays whole while it is held. ThreadSanitizer (make test-tsan) also sees
// here a read that nothing orders against the publication after it.
TEST(FactsCell, ReadsDuringPublicationsSeeWholeSnapshots) {
  FactsCell cell;
  constexpr int kReaders = 3;
  constexpr int kReads = 2'000;
  std::atomic<int> readers_done{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < kReads; ++i) {
        const auto seen = cell.get();
        if (seen->name != "Someone" && seen->may_manage != (seen->name == "manager")) ++torn;
      }
      ++readers_done;
    });
  }
  // Publishes for as long as any reader reads.
  for (int i = 0; readers_done.load() < kReaders; ++i) {
    cell.set(i % 2 == 0 ? MemberFacts{.may_manage = true, .name = "manager"} : MemberFacts{.name = "player"});
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

// Of two refreshes that race, the later one reads only once the earlier
// has published: the cell ends with the later read, whatever the order in
// which the two would have published.
TEST(FactsRegistry, OfTwoRacingRefreshesTheLaterReadIsTheOneKept) {
  FactsRegistry registry;
  std::atomic<bool> stored{false};  // what the database says of her right
  const auto read_now = [&](std::string_view) { return MemberFacts{.may_manage = stored.load()}; };
  const auto cell = registry.load("ann", read_now);
  const std::string ann[] = {"ann"};

  std::promise<void> first_read, may_publish, second_read;
  const auto slow = [&](std::string_view user) {
    const MemberFacts read = read_now(user);
    first_read.set_value();
    // Bounded: the test thread lets it go in every outcome.
    may_publish.get_future().wait_for(std::chrono::seconds(30));
    return read;
  };
  const auto quick = [&](std::string_view user) {
    second_read.set_value();
    return read_now(user);
  };
  test::on_own_thread(
      [&] {
        std::thread first([&] { registry.refresh(ann, slow); });
        EXPECT_EQ(first_read.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
        stored = true;  // a second change lands while the first refresh is between its read and its publication
        std::thread second([&] { registry.refresh(ann, quick); });
        // The second must not read before the first has published; given
        // the chance, a registry without its lock lets it.
        EXPECT_EQ(second_read.get_future().wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        may_publish.set_value();
        first.join();
        second.join();
      },
      std::chrono::seconds(120), "two racing refreshes");
  EXPECT_TRUE(cell->get()->may_manage);
}

// A login's load reads the member only under the registry's lock, with her
// cell already in the registry: a change stored after that read, and
// refreshed at once on another thread, waits for the load to publish and
// then reads again. A load that read before taking the lock would let the
// refresh run meanwhile, and then publish its older read over the newer
// one (a second login, whose cell her first session holds) or make the cell
// only after the refresh had found none to refresh (her first login).
TEST(FactsRegistry, ALoginsReadNeverOverwritesARefreshMadeMeanwhile) {
  for (const bool first_login : {false, true}) {
    SCOPED_TRACE(first_login ? "her first login" : "a second login");
    FactsRegistry registry;
    std::atomic<bool> stored{false};  // what the database says of her right
    const auto read_now = [&](std::string_view) { return MemberFacts{.may_manage = stored.load()}; };
    std::shared_ptr<FactsCell> first_session;
    if (!first_login) first_session = registry.load("ann", read_now);

    const std::string ann[] = {"ann"};
    std::promise<void> refreshed;
    std::thread refresher;
    const auto login_read = [&](std::string_view user) {
      const MemberFacts read = read_now(user);
      stored = true;  // a change stored after the login's read, and refreshed
      refresher = std::thread([&] {
        registry.refresh(ann, read_now);
        refreshed.set_value();
      });
      // The refresh must wait for this load to publish; given the chance,
      // a load that holds no lock here lets it publish first.
      EXPECT_EQ(refreshed.get_future().wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
      return read;
    };
    std::shared_ptr<FactsCell> cell;
    test::on_own_thread(
        [&] {
          cell = registry.load("ann", login_read);
          refresher.join();
        },
        std::chrono::seconds(120), "a login racing a refresh");
    EXPECT_TRUE(cell->get()->may_manage) << "the refresh's newer read is the one kept";
  }
}

}  // namespace
}  // namespace qev::hub
