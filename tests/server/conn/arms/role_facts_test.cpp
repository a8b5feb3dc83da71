#include <atomic>
#include <thread>

#include "../fixture.hpp"
#include "server/conn/perms.hpp"
#include "server/hub/facts.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

// The facts each session of a member serves the casino from follow every
// change of her roles before the change is answered (the role changes are
// followed from the casino's side end to end, tests/e2e); here a kick and
// a ban, after which her sessions keep nothing of her rights for what they
// still do before they close.
TEST_F(ConnTest, AKickOrABanTakesHerRightsFromEverySessionOfHers) {
  Member& owner = member(MemberRole::owner);
  for (const bool ban : {false, true}) {
    SCOPED_TRACE(ban ? "ban" : "kick");
    Member& ann = member(MemberRole::admin);
    Member& elsewhere = log_in_member(ann.id);
    ASSERT_TRUE(ann.state->facts->get()->may_manage);
    ASSERT_TRUE(elsewhere.state->facts->get()->may_manage);
    EXPECT_EQ(answered(owner, ban ? Request(Ban{ann.id}) : Request(Kick{ann.id})), "ok");
    EXPECT_FALSE(ann.state->facts->get()->may_manage);
    EXPECT_FALSE(elsewhere.state->facts->get()->may_manage);
  }
}

class RoleFactsTest : public ConnTest {
 protected:
  // A member holding `roles` from her first login, with two sessions.
  std::string holder(std::vector<std::int64_t> roles) {
    const std::string id = new_member_id();
    EXPECT_TRUE(db::upsert_member(hub().db, id, "holder", MemberRole::member, false, clock().unix_ms()));
    give_roles(id, std::move(roles));
    log_in_member(id);
    log_in_member(id);
    return id;
  }
  // Every logged-in member whose session's cell is not what the database
  // gives her facts now, with what each says of her right to manage.
  std::vector<std::string> drifted() {
    std::vector<std::string> out;
    for (const auto& m : members_) {
      const hub::MemberFacts held = *m->state->facts->get();
      const hub::MemberFacts stored = hub::read_facts(hub().db, m->id);
      if (held != stored) {
        out.push_back(m->id.substr(0, 6) + (held.may_manage ? ": cell may manage" : ": cell may not manage") +
                      (stored.may_manage ? ", database may" : ", database may not"));
      }
    }
    return out;
  }
};

// Whenever an edit changes a role's stored rights, its holders' cells are
// read again before it is answered; edits that leave them as they were
// change no cell.
TEST_F(RoleFactsTest, AHoldersCellFollowsEveryChangeOfHerRolesStoredRights) {
  Member& admin = member(MemberRole::admin);
  const auto hosts = add_role("hosts");
  const auto other = add_role("other");
  const std::string ann = holder({hosts});
  holder({hosts, other});
  struct Case {
    const char* what;
    UpdateRole edit;
    bool may_manage;
  };
  const Case cases[] = {
      {"the right given", {.role_id = hosts, .perms = perm::manage_server}, true},
      {"renamed and moved", {.role_id = hosts, .name = "h", .color = 3, .hoist = true, .shift = -1}, true},
      {"the same rights again", {.role_id = hosts, .perms = perm::manage_server}, true},
      {"the right taken, moved back", {.role_id = hosts, .perms = perm::kick_members, .shift = 1}, false},
      {"the right given back with others", {.role_id = hosts, .perms = perm::all}, true},
      {"every right taken", {.role_id = hosts, .perms = 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(said(admin, c.edit), "ok");
    EXPECT_EQ(hub::read_facts(hub().db, ann).may_manage, c.may_manage);
    EXPECT_EQ(drifted(), std::vector<std::string>{});
  }
}

// Two managers edit one role at once, again and again: one its rights,
// the other its name, color, hoist and place, or its rights as well.
// Whichever lands first, every holder's cell ends as the database has her.
// The second edit's name leads with many spaces: cleaning it takes a
// while, so that the two edits overlap in most pairs, wherever in an edit
// the cleaning falls. Many roles and holders make every read of them, and
// every refresh, longer too.
TEST_F(RoleFactsTest, RacingEditsOfARoleLeaveEveryCellAsTheDatabaseHasIt) {
  Member& ann = member(MemberRole::admin);
  Member& bob = member(MemberRole::admin);
  const auto hosts = add_role("hosts");
  const auto other = add_role("other");
  for (int i = 0; i < 60; ++i) add_role("filler");
  for (int i = 0; i < 4; ++i) holder({hosts});
  holder({hosts, other});
  constexpr int kPairs = 150;
  const std::string spaces(100'000, ' ');
  for (const bool both_rights : {false, true}) {
    SCOPED_TRACE(both_rights ? "rights beside rights" : "rights beside name, color, hoist and place");
    // Beside rights, the one gives the right and the other takes it, each
    // time: whichever lands second changes what the first stored, though
    // not what it found when it was asked.
    const auto rights = [&](int i) {
      return UpdateRole{.role_id = hosts, .perms = both_rights || i % 2 == 0 ? perm::manage_server : Perms{0}};
    };
    const auto rest = [&](int i) {
      const std::string name = spaces + "hosts " + std::to_string(i);
      if (both_rights) return UpdateRole{.role_id = hosts, .name = name, .perms = Perms{0}};
      return UpdateRole{.role_id = hosts, .name = name, .color = static_cast<std::uint32_t>(i), .hoist = i % 3 == 0,
                        .shift = i % 4 < 2 ? 1 : -1};
    };
    // Each pair's two edits are let go at once, on threads that wait for it
    // spinning, so that neither has a thread to start first.
    std::atomic<int> let_go{0};
    std::atomic<int> ended{0};
    std::string answers[2];
    const auto editor = [&](int k, Member& m) {
      for (int i = 0; i < kPairs; ++i) {
        while (let_go.load() <= i) std::this_thread::yield();
        answers[k] = outcome(ask(m, k == 0 ? rights(i) : rest(i)));
        ended.fetch_add(1);
      }
    };
    std::thread first_editor(editor, 0, std::ref(ann));
    std::thread second_editor(editor, 1, std::ref(bob));
    int drifts = 0;
    std::vector<std::string> first;
    for (int i = 0; i < kPairs; ++i) {
      let_go.store(i + 1);
      while (ended.load() < 2 * (i + 1)) std::this_thread::yield();
      EXPECT_EQ(answers[0], "ok");
      EXPECT_EQ(answers[1], "ok");
      if (const auto now = drifted(); !now.empty()) {
        if (drifts++ == 0) first = now;
        // Set right again, so that each pair starts from cells that agree.
        hub::refresh_all_facts(hub());
      }
      drain();
    }
    first_editor.join();
    second_editor.join();
    EXPECT_EQ(drifts, 0) << "of " << kPairs << " pairs; the first: " << ::testing::PrintToString(first);
  }
}

}  // namespace
}  // namespace qev::conn
