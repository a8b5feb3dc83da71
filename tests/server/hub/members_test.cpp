/*
 * Tests the cached member directory and the table of sessions with its index by member and level.
 * refresh() brings the directory up to the database, snapshot() hands out a fixed picture, and
 * ready_members builds the JSON list from that and the presence passed in. Most checks compare two
 * ways to one result: cached pieces against the plain writer, or a directory updated in steps
 * against one that has just read everything. Changes show only after a refresh, so tests take
 * their snapshots through fresh().
 */
#include "server/hub/members.hpp"

#include <random>
#include <tuple>

#include "db/open.hpp"
#include "fixture.hpp"
#include "proto/json/writer.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::MemberInfo;
using records::MemberRole;

// The whole member list as json::to_json writes each member, for a check of
// the cached pieces against the writer itself.
std::string list_json(const MemberSnapshot& snap, const std::vector<std::string>& ids, const OnlineMembers& online) {
  // The caller's ids set the order, so this also checks how ready_members sorts.
  std::string out = "[";
  for (const auto& id : ids) {
    const DirectoryEntry* e = snap.find(id);
    EXPECT_NE(e, nullptr) << id;
    // The missing member is already recorded as a failure; skipping it keeps the null entry from
    // being used.
    if (!e) continue;
    const auto it = online.find(std::string_view(id));
    // `out` starts as "[", so a length over 1 means that a member is already in and a comma is
    // due.
    if (out.size() > 1) out += ',';
    // A member who isn't in `online` is written with a null presence, which is how the view knows
    // them to be offline.
    out += json::to_json(e->view(it == online.end() ? nullptr : &it->second));
  }
  return out + "]";
}

class HubMembersTest : public HubTest {
 protected:
  // Refreshes before taking the snapshot; the other way round the test would see the state before
  // its own changes.
  std::shared_ptr<const MemberSnapshot> fresh() {
    hub().members.refresh();
    return hub().members.snapshot();
  }
  std::vector<std::string> order() {
    const auto snap = fresh();
    // Nobody is online and the size limit is SIZE_MAX, so nobody is left out and the list shows
    // the stored order.
    const Json list(snap->ready_members({}, "", SIZE_MAX));
    return Json::texts(list.root(), "user_id");
  }
};

TEST_F(HubMembersTest, EachMembersJsonIsTheWritersForEveryPresence) {
  add_member("ann", MemberRole::owner);
  add_member("bob");
  // Joined at 5 ms, long before the others, so the bot comes first. Its name has quotes to escape
  // and a two-byte character.
  ASSERT_TRUE(db::upsert_member(hub().db, "bot:1", "A \"quoted\" bot \xC3\xA9", MemberRole::member, true, 5));
  const auto r1 = add_role("R1"), r2 = add_role("R2");
  give_roles("bob", {r2, r1});
  ASSERT_TRUE(db::set_avatar(hub().db, "ann", "f1"));
  const auto snap = fresh();
  const std::vector<std::string> ids = {"bot:1", "ann", "bob"};  // join order: the bot joined first
  // Eight rounds, but idle and do-not-disturb only count where the member is present: the four
  // with online false check the same offline list.
  for (const bool online : {false, true}) {
    for (const bool idle : {false, true}) {
      for (const bool dnd : {false, true}) {
        SCOPED_TRACE(std::to_string(online) + std::to_string(idle) + std::to_string(dnd));
        OnlineMembers present;
        if (online) {
          for (const auto& id : ids) present.emplace(id, Presence{idle, dnd});
        }
        EXPECT_EQ(snap->ready_members(present, "ann", SIZE_MAX), list_json(*snap, ids, present));
      }
    }
  }
}

TEST_F(HubMembersTest, ChangesMadeThroughTheHubsDatabaseAreSeenAtTheNextRefresh) {
  add_member("ann");
  add_member("bob");
  add_member("cid");
  ASSERT_EQ(order(), (std::vector<std::string>{"ann", "bob", "cid"})) << "members who joined together, as stored";

  ASSERT_TRUE(db::touch_user(hub().db, "bob", "Bobby", 9));
  ASSERT_TRUE(db::set_role(hub().db, "cid", MemberRole::admin));
  const auto r = add_role("R");
  give_roles("ann", {r});
  auto snap = fresh();
  EXPECT_EQ(snap->find("bob")->info.name, "Bobby");
  EXPECT_EQ(snap->find("cid")->info.role, MemberRole::admin);
  EXPECT_EQ(snap->find("ann")->info.roles, std::vector<std::int64_t>{r});
  EXPECT_EQ(snap->find("bob")->info.roles, std::vector<std::int64_t>{}) << "the others keep theirs";

  // A ban keeps the row and hides it from find(), while a plain removal takes the member away. The
  // checks below need both kinds.
  ASSERT_TRUE(db::remove_member(hub().db, "bob", /*ban=*/true, 10));
  ASSERT_TRUE(db::remove_member(hub().db, "cid", /*ban=*/false, 10));
  add_member("dan", MemberRole::member, -1h);  // joined later than the others
  snap = fresh();
  EXPECT_EQ(snap->find("bob"), nullptr) << "banned";
  EXPECT_NE(snap->find_row("bob"), nullptr) << "its row stays";
  EXPECT_EQ(snap->find("cid"), nullptr);
  // Only ann and dan count; bob's banned row doesn't.
  EXPECT_EQ(snap->size(), 2u);
  EXPECT_EQ(order(), (std::vector<std::string>{"ann", "dan"}));
}

TEST_F(HubMembersTest, AnotherProcesssWritesAreSeenToo) {
  add_member("ann");
  ASSERT_NE(fresh()->find("ann"), nullptr);
  {
    // A second connection to the same file plays the other process. Its writes don't pass through
    // hub().db, so watching only the hub's own writes would miss them.
    auto other = db::open(dir_ / "qev.db");
    ASSERT_TRUE(other);
    ASSERT_TRUE(db::upsert_member(*other, "zed", "Zed", MemberRole::member, false, 1));
    ASSERT_TRUE(db::touch_user(*other, "ann", "Anna", 2));
  }
  const auto snap = fresh();
  ASSERT_NE(snap->find("zed"), nullptr);
  EXPECT_EQ(snap->find("ann")->info.name, "Anna");
}

// A directory brought up to date change by change shows what one that reads
// everything shows, whichever chunk of its entries a change falls in.
TEST_F(HubMembersTest, ChangeByChangeItShowsWhatAWholeReadShows) {
  // A fixed seed, used without a distribution, gives the same steps on each run, so a failing step
  // can be repeated.
  std::mt19937 rng(23);
  std::vector<std::string> ids;
  // Only nine different join times for 200 members, so about 22 share each one and the order among
  // equals is tested too.
  for (int i = 0; i < 200; ++i) ids.push_back(add_member("m" + std::to_string(i), MemberRole::member, (i % 9) * 1ms));
  const auto r = add_role("R");
  // The directory that reads everything gets its own connection and so can't lean on what the
  // hub's has noticed.
  auto other = db::open(dir_ / "qev.db");
  ASSERT_TRUE(other);
  for (int step = 0; step < 300; ++step) {
    const std::string& id = ids[rng() % ids.size()];
    // The clock stands still in this loop; adding the step keeps times rising.
    const std::int64_t now = clock().unix_ms() + step;
    switch (rng() % 8) {
      case 0: ASSERT_TRUE(db::remove_member(hub().db, id, /*ban=*/rng() % 2 == 0, now)); break;
      case 1:  // joins (again), or is stored again as it was
        // The join time falls up to 8 ms back, so a member may land among others with the same
        // time.
        ASSERT_TRUE(db::upsert_member(hub().db, id, id + "'s name", MemberRole::member, false,
                                      now - static_cast<std::int64_t>(rng() % 9)));
        break;
      case 2: give_roles(id, {r}); break;
      default: ASSERT_TRUE(db::touch_user(hub().db, id, id + " at " + std::to_string(step), now)); break;
    }
    if (rng() % 3 != 0) continue;  // several changes in one refresh too
    SCOPED_TRACE("step " + std::to_string(step));
    const auto snap = fresh();
    // Made anew for each comparison: it knows nothing yet, so its refresh has to read all the
    // members.
    MemberDirectory whole(*other);
    whole.refresh();
    const auto want = whole.snapshot();
    ASSERT_EQ(snap->ready_members({}, "", SIZE_MAX), want->ready_members({}, "", SIZE_MAX));
    ASSERT_EQ(snap->size(), want->size());
    // The JSON lists leave out banned members, so the rows are compared as well. A row must be
    // missing from both or equal in both.
    for (const auto& each : ids) {
      const DirectoryEntry* a = snap->find_row(each);
      const DirectoryEntry* b = want->find_row(each);
      ASSERT_EQ(a == nullptr, b == nullptr) << each;
      if (a) {
        EXPECT_EQ(std::tie(a->rowid, a->banned, a->info), std::tie(b->rowid, b->banned, b->info)) << each;
      }
    }
  }
}

TEST_F(HubMembersTest, ASnapshotStaysAsItWasWhileTheDirectoryMovesOn) {
  add_member("ann");
  const auto before = fresh();
  ASSERT_TRUE(db::touch_user(hub().db, "ann", "Anna", 2));
  const auto after = fresh();
  // The shared pointer keeps the older snapshot alive, and the refresh made a new one instead of
  // changing it.
  EXPECT_EQ(before->find("ann")->info.name, "ann's name");
  EXPECT_EQ(after->find("ann")->info.name, "Anna");
}

TEST(HubSessionTable, TheIndexFollowsEveryChange) {
  SessionTable t;
  const auto session = [](std::string user, std::uint8_t level) {
    Session s;
    s.user_id = std::move(user);
    s.level = level;
    return s;
  };
  t.emplace(SessionId{1}, session("ann", 11));
  t.emplace(SessionId{2}, session("bob", 15));
  t.emplace(SessionId{3}, session("ann", 15));
  // The refused session must not touch the index either: level 12 stays unknown below.
  EXPECT_FALSE(t.emplace(SessionId{3}, session("cid", 12)).second) << "an id taken keeps its session";
  EXPECT_EQ(std::vector<SessionId>(t.of("ann").begin(), t.of("ann").end()),
            (std::vector<SessionId>{SessionId{1}, SessionId{3}}));
  // Three sessions but two members, as ann has two of them.
  EXPECT_EQ(t.members(), 2u);
  EXPECT_TRUE(t.has_level(15));
  EXPECT_FALSE(t.has_level(12));

  // Replacing has to take the old session out of the index and put the new one in. Level 15 lives
  // on through ann's session 3.
  t.insert_or_assign(SessionId{2}, session("cid", 12));  // replaced: bob goes
  EXPECT_TRUE(t.of("bob").empty());
  EXPECT_EQ(t.of("cid").size(), 1u);
  EXPECT_TRUE(t.has_level(12));

  // The last session at level 15, so the level goes with it, while ann stays through session 1.
  t.erase(SessionId{3});
  EXPECT_FALSE(t.has_level(15));
  // Erasing by iterator has to update the index just as erasing by id does.
  t.erase(t.find(SessionId{1}));
  EXPECT_TRUE(t.of("ann").empty());
  EXPECT_EQ(t.members(), 1u);
  EXPECT_EQ(t.erase(SessionId{9}), 0u);
  // cid's session is still in the table here, so clear() has member and level entries to drop.
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_TRUE(t.of("cid").empty());
  EXPECT_FALSE(t.has_level(12));
}

}  // namespace
}  // namespace qev::hub
