#include "db/members.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "db/invites.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "platform/files.hpp"

namespace qev::db {
namespace {

using records::ChannelInfo;
using records::MemberRole;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kCat;
using testing::kDan;
using testing::kNow;

class MembersTest : public DbTest {
 protected:
  void join(const std::string& id, const std::string& name, MemberRole role = MemberRole::member,
            std::int64_t at = kNow, bool bot = false) {
    auto r = upsert_member(db, id, name, role, bot, at);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  std::int64_t role(const std::string& name, std::int32_t position = 0) {
    sql("INSERT INTO roles(name, position) VALUES ('" + name + "', " + std::to_string(position) + ")");
    return count("SELECT MAX(id) FROM roles");
  }
  void give(const std::string& id, std::vector<std::int64_t> roles) {
    ASSERT_TRUE(set_member_roles(db, id, roles).ok());
  }
};

TEST_F(MembersTest, JoiningStoresAMemberAndAReturnTakesTheNewNameButKeepsTheRest) {
  EXPECT_TRUE(user(db, kAnn).error().is(Code::not_found));
  join(kAnn, "Ann", MemberRole::member, kNow);
  sql("UPDATE users SET avatar = 'pic', last_seen = 5");
  join(kAnn, "Annie", MemberRole::admin, kNow + 100, true);
  auto u = user(db, kAnn);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(*u, (UserRow{"Annie", MemberRole::admin, false, kNow + 100, "pic", true}));
  EXPECT_EQ(count("SELECT last_seen FROM users"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
}

TEST_F(MembersTest, ABannedMemberIsLeftAlone) {
  join(kAnn, "Ann");
  ASSERT_TRUE(remove_member(db, kAnn, true, kNow).ok());
  auto changed = upsert_member(db, kAnn, "Back", MemberRole::owner, false, kNow + 1);
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(user(db, kAnn)->name, "Ann");
  EXPECT_TRUE(user(db, kAnn)->banned);
  EXPECT_FALSE(is_active_member(db, kAnn));
}

TEST_F(MembersTest, ActiveMeansStoredAndNotBanned) {
  // Once a lock taken twice on one thread; now simply an answer.
  join(kAnn, "Ann");
  EXPECT_TRUE(is_active_member(db, kAnn));
  EXPECT_FALSE(is_active_member(db, kBob));
  sql("ALTER TABLE users RENAME TO gone");
  EXPECT_FALSE(is_active_member(db, kAnn));
}

TEST_F(MembersTest, AStoredRoleOutsideTheThreeReadsAsMember) {
  join(kAnn, "Ann");
  sql("UPDATE users SET role = 7");
  EXPECT_EQ(user(db, kAnn)->role, MemberRole::member);
  auto list = members(db);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0].role, MemberRole::member);
}

TEST_F(MembersTest, TheMemberListComesInJoinOrderWithRolesAscending) {
  join(kBob, "Bob", MemberRole::member, kNow + 2);
  join(kAnn, "Ann", MemberRole::owner, kNow + 1);
  join(kCat, "Cat", MemberRole::member, kNow + 3);
  ASSERT_TRUE(remove_member(db, kCat, true, kNow).ok());
  const auto r1 = role("one"), r2 = role("two");
  give(kBob, {r2, r1});
  auto list = members(db);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].user_id, kAnn);
  EXPECT_EQ((*list)[0].role, MemberRole::owner);
  EXPECT_TRUE((*list)[0].roles.empty());
  EXPECT_EQ((*list)[1].roles, (std::vector<std::int64_t>{r1, r2}));
  EXPECT_EQ(member_role_ids(db, kBob), (std::vector<std::int64_t>{r1, r2}));
  EXPECT_EQ(owner_ids(db), std::vector<std::string>{kAnn});
}

TEST_F(MembersTest, ChannelViewers) {
  join(kAnn, "Ann", MemberRole::owner);
  join(kBob, "Bob", MemberRole::admin);
  join(kCat, "Cat");
  join(kDan, "Dan");
  join(testing::kEve, "Eve");
  ASSERT_TRUE(remove_member(db, testing::kEve, true, kNow).ok());
  const auto seer = role("seer"), other = role("other");
  give(kCat, {other});
  give(kDan, {seer});
  const auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  struct Case {
    const char* name;
    bool private_;
    std::vector<std::int64_t> view;
    std::vector<std::string> viewers;
  } cases[] = {
      {"public", false, {seer}, {kAnn, kBob, kCat, kDan}},
      {"private with a view role", true, {seer}, {kAnn, kBob, kDan}},
      {"private without view roles", true, {}, {kAnn, kBob}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChannelInfo channel;
    channel.private_ = c.private_;
    channel.view_roles = c.view;
    auto viewers = channel_viewers(db, channel);
    ASSERT_TRUE(viewers.ok());
    EXPECT_EQ(sorted(*viewers), sorted(c.viewers));
  }
  sql("ALTER TABLE member_roles RENAME TO gone");
  ChannelInfo private_channel;
  private_channel.private_ = true;
  EXPECT_FALSE(channel_viewers(db, private_channel).ok());  // never a guessed audience
}

TEST_F(MembersTest, CountsLeaveOutBannedMembersAndBots) {
  EXPECT_FALSE(has_owner(db));
  join(kAnn, "Ann", MemberRole::owner);
  join(kBob, "Bob", MemberRole::member, kNow, true);
  join(kCat, "Cat");
  EXPECT_TRUE(has_owner(db));
  EXPECT_EQ(count_members(db), 2u);
  sql("UPDATE users SET banned = 1 WHERE id = '" + kAnn + "'");
  EXPECT_FALSE(has_owner(db));
  EXPECT_EQ(count_members(db), 1u);
}

TEST_F(MembersTest, MemberRolesAreReplacedWholeOrNotAtAll) {
  join(kAnn, "Ann");
  give(kAnn, {3, 3, 5});
  EXPECT_EQ(member_role_ids(db, kAnn), (std::vector<std::int64_t>{3, 5}));
  testing::fail_on(db, "boom", "INSERT ON member_roles WHEN NEW.role_id = 9");
  EXPECT_FALSE(set_member_roles(db, kAnn, std::vector<std::int64_t>{7, 9}).ok());
  EXPECT_EQ(member_role_ids(db, kAnn), (std::vector<std::int64_t>{3, 5}));
  give(kAnn, {});
  EXPECT_TRUE(member_role_ids(db, kAnn).empty());
}

TEST_F(MembersTest, RolesComeHighestFirstAndNewOnesGoBelowEveryOther) {
  auto first = create_role(db, "first", 0xabcdef, 1, true);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->position, 0);
  auto second = create_role(db, "second", 0, std::uint64_t{1} << 63, false);
  EXPECT_EQ(second->position, -1);
  sql("INSERT INTO roles(name, position) VALUES ('tie', 0)");
  sql("INSERT INTO roles(name, position, color) VALUES ('huge', 5000000000, 0)");  // unreadable
  sql("UPDATE roles SET color = 4294967296 + 7 WHERE name = 'tie'");
  auto list = roles(db);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].name, "first");
  EXPECT_EQ((*list)[0].color, 0xabcdefu);
  EXPECT_TRUE((*list)[0].hoist);
  EXPECT_EQ((*list)[1].name, "tie");
  EXPECT_EQ((*list)[1].color, 7u);  // its low 32 bits
  EXPECT_EQ((*list)[2].perms, std::uint64_t{1} << 63);
  EXPECT_EQ(role_by_id(db, second->id), *second);
  EXPECT_EQ(role_by_id(db, 999), std::nullopt);

  records::RoleInfo changed = *second;
  changed.name = "renamed";
  changed.position = 9;
  ASSERT_TRUE(update_role(db, changed).ok());
  EXPECT_EQ(role_by_id(db, second->id), changed);
  EXPECT_TRUE(update_role(db, records::RoleInfo{999}).ok());
}

// Another writer of the same file on a connection of its own, which waits
// for no lock: a write it cannot make at once fails.
class Elsewhere {
 public:
  explicit Elsewhere(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open(platform::utf8_text(file).c_str(), &handle_), SQLITE_OK);
    sqlite3_busy_timeout(handle_, 0);
  }
  ~Elsewhere() { sqlite3_close(handle_); }
  Elsewhere(const Elsewhere&) = delete;
  Elsewhere& operator=(const Elsewhere&) = delete;
  // Whether `sql` was stored.
  bool write(const std::string& sql) {
    return sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

 private:
  sqlite3* handle_ = nullptr;
};

// An edit is decided on the role as stored when it is stored, and stores
// only what it changes: nothing written between is written over, however
// the caller read the role before.
TEST_F(MembersTest, ARoleIsEditedOnItsRowAsStoredAndNothingLandsInTheMiddle) {
  const auto r = role("r", 4);
  sql("UPDATE roles SET perms = 3, color = 7, hoist = 1 WHERE id = " + std::to_string(r));
  Elsewhere other(dir.path() / "qev.db");
  const std::string perms_of_elsewhere = "UPDATE roles SET perms = 64 WHERE id = " + std::to_string(r);
  ASSERT_TRUE(other.write("UPDATE roles SET perms = 5 WHERE id = " + std::to_string(r)));

  bool landed_inside = true;
  auto renamed = edit_role(db, r, [&](RoleChange& change, std::span<const records::RoleInfo> all) {
    EXPECT_EQ(change.role.perms, 5u);  // what the other writer stored
    EXPECT_EQ(all.size(), 1u);
    landed_inside = other.write(perms_of_elsewhere);
    change.role.name = "renamed";
    return true;
  });
  ASSERT_TRUE(renamed.ok()) << renamed.error();
  EXPECT_FALSE(landed_inside);
  ASSERT_TRUE(other.write(perms_of_elsewhere));  // once the edit is stored
  const records::RoleInfo expected{r, "renamed", 7, 4, 64, true};
  EXPECT_EQ(role_by_id(db, r), expected);
  ASSERT_TRUE(renamed->before && renamed->stored);
  EXPECT_EQ(renamed->before->perms, 5u);
  EXPECT_EQ(renamed->stored->role.name, "renamed");
  EXPECT_FALSE(renamed->perms_changed());

  auto granted = edit_role(db, r, [](RoleChange& change, auto) {
    change.role.perms |= 1;
    return true;
  });
  ASSERT_TRUE(granted.ok());
  EXPECT_TRUE(granted->perms_changed());
  EXPECT_EQ(role_by_id(db, r)->perms, 65u);

  auto declined = edit_role(db, r, [](RoleChange& change, auto) {
    change.role.perms = 0;
    change.role.name = "never";
    return false;
  });
  ASSERT_TRUE(declined.ok());
  EXPECT_EQ(declined->before, role_by_id(db, r));
  EXPECT_FALSE(declined->stored);
  EXPECT_FALSE(declined->perms_changed());
  EXPECT_EQ(role_by_id(db, r)->perms, 65u);

  bool asked = false;
  auto missing = edit_role(db, 999, [&](RoleChange&, auto) { return asked = true; });
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(asked);
  EXPECT_FALSE(missing->before || missing->stored);
}

// A move writes the neighbour's place and the role's fields together or
// not at all, and of the neighbour nothing but its place.
TEST_F(MembersTest, AMoveStoresBothPlacesOrNeither) {
  const auto low = role("low", 1), high = role("high", 2);
  const auto move_up = [&](RoleChange& change, std::span<const records::RoleInfo> all) {
    change.neighbour = all[0];  // high
    change.neighbour->position = change.role.position;
    change.neighbour->name = "not written";
    change.role.position = all[0].position;
    change.role.name = "moved";
    return true;
  };
  testing::fail_on(db, "boom", "UPDATE OF name ON roles WHEN NEW.id = " + std::to_string(low));
  EXPECT_FALSE(edit_role(db, low, move_up).ok());
  EXPECT_EQ(role_by_id(db, high)->position, 2);
  EXPECT_EQ(role_by_id(db, low)->position, 1);

  sql("DROP TRIGGER boom");
  auto moved = edit_role(db, low, move_up);
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(role_by_id(db, high), (records::RoleInfo{high, "high", 0, 1, 0, false}));
  EXPECT_EQ(role_by_id(db, low), (records::RoleInfo{low, "moved", 0, 2, 0, false}));
  ASSERT_TRUE(moved->stored && moved->stored->neighbour);
  EXPECT_EQ(moved->stored->neighbour, role_by_id(db, high));
  EXPECT_EQ(moved->stored->role, role_by_id(db, low));
}

TEST_F(MembersTest, DeletingARoleGivesItsHolders) {
  join(kAnn, "Ann");
  join(kBob, "Bob");
  const auto r = role("r"), kept = role("kept");
  give(kAnn, {r, kept});
  give(kBob, {r});
  auto holders = delete_role(db, r);
  ASSERT_TRUE(holders.ok());
  std::sort(holders->begin(), holders->end());
  EXPECT_EQ(*holders, (std::vector<std::string>{kAnn, kBob}));
  EXPECT_EQ(member_role_ids(db, kAnn), std::vector<std::int64_t>{kept});
  EXPECT_EQ(count("SELECT COUNT(*) FROM roles"), 1);
  auto none = delete_role(db, 12345);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST_F(MembersTest, AvatarsAndProfiles) {
  join(kAnn, "Ann");
  auto first = set_avatar(db, kAnn, std::string("one"));
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, std::nullopt);
  EXPECT_EQ(*set_avatar(db, kAnn, std::nullopt), "one");
  EXPECT_EQ(user(db, kAnn)->avatar, std::nullopt);
  ASSERT_TRUE(touch_user(db, kAnn, "Ann B", kNow + 9).ok());
  EXPECT_EQ(user(db, kAnn)->name, "Ann B");
  EXPECT_EQ(count("SELECT last_seen FROM users"), kNow + 9);
  ASSERT_TRUE(set_joined_with(db, kAnn, "code").ok());
  EXPECT_TRUE(*set_role(db, kAnn, MemberRole::admin));
  EXPECT_FALSE(*set_role(db, kBob, MemberRole::admin));
  EXPECT_EQ(week_from_now_ms(0), 604'800'000);
}

class RemoveMemberTest : public MembersTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(meta_set(db, "default_invite", "public").ok());
    ASSERT_TRUE(meta_set(db, "vanity", "ourname").ok());
    for (const char* code : {"public", "ourname", "single", "other"}) {
      ASSERT_TRUE(create_invite(db, {code, "server", {}, {}, MemberRole::member}, kNow).ok());
    }
    ASSERT_TRUE(create_invite(db, {"made-by-bob", kBob, {}, {}, MemberRole::member}, kNow).ok());
    join(kBob, "Bob");
    give(kBob, {1, 2});
  }
  bool exists(const char* code) { return invite(db, code).has_value(); }
};

TEST_F(RemoveMemberTest, ABanDeletesTheInviteTheMemberJoinedWithButNeverAPublicLink) {
  struct Case {
    const char* joined_with;
    bool invite_stays;
  } cases[] = {{"single", false}, {"public", true}, {"ourname", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined_with);
    join(kCat, "Cat");
    ASSERT_TRUE(set_joined_with(db, kCat, c.joined_with).ok());
    ASSERT_TRUE(remove_member(db, kCat, true, kNow).ok());
    EXPECT_EQ(exists(c.joined_with), c.invite_stays);
    EXPECT_TRUE(user(db, kCat)->banned);
    sql("DELETE FROM users WHERE id = '" + kCat + "'");
  }
}

TEST_F(RemoveMemberTest, AKickKeepsTheInviteTheMemberJoinedWith) {
  ASSERT_TRUE(set_joined_with(db, kBob, "single").ok());
  ASSERT_TRUE(remove_member(db, kBob, false, kNow).ok());
  EXPECT_TRUE(user(db, kBob).error().is(Code::not_found));
  EXPECT_TRUE(exists("single"));
  EXPECT_FALSE(exists("made-by-bob"));
  EXPECT_TRUE(member_role_ids(db, kBob).empty());
}

TEST_F(RemoveMemberTest, ABanOfAnUnknownIdStoresABannedRow) {
  ASSERT_TRUE(remove_member(db, kDan, true, kNow).ok());
  auto u = user(db, kDan);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(*u, (UserRow{"", MemberRole::member, true, kNow, std::nullopt, false}));
}

TEST_F(RemoveMemberTest, TheVanityCodeSurvivesTheRemovalOfWhoeverMadeIt) {
  sql("UPDATE invites SET created_by = '" + kBob + "' WHERE code = 'ourname'");
  ASSERT_TRUE(remove_member(db, kBob, true, kNow).ok());
  EXPECT_TRUE(exists("ourname"));
  EXPECT_FALSE(exists("made-by-bob"));
  EXPECT_EQ(user(db, kBob)->role, MemberRole::member);
}

// A ban that landed before the kick: the kick, in its own transaction,
// finds the row banned and leaves it, its roles and its invites as they
// are, whatever its caller read before.
TEST_F(RemoveMemberTest, AKickOfABannedMemberChangesNothing) {
  ASSERT_TRUE(set_joined_with(db, kBob, "single").ok());
  sql("UPDATE users SET banned = 1 WHERE id = '" + kBob + "'");
  const auto before = user(db, kBob);
  ASSERT_TRUE(before.ok());
  const auto kicked = remove_member(db, kBob, false, kNow);
  ASSERT_TRUE(kicked.ok()) << kicked.error();
  EXPECT_EQ(*kicked, Removed::already_banned);
  const auto after = user(db, kBob);
  ASSERT_TRUE(after.ok()) << "the ban's row is gone";
  EXPECT_EQ(*after, *before) << "the ban stays";
  EXPECT_EQ(member_role_ids(db, kBob), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(exists("single"));
  EXPECT_TRUE(exists("made-by-bob"));
  EXPECT_EQ(*remove_member(db, kDan, false, kNow), Removed::stored) << "an id without a row is no ban";
}

// The check that guards the store runs in its transaction, on the locked
// connection: its refusal comes back as it is and nothing is stored; once
// it passes, the removal is stored.
TEST_F(RemoveMemberTest, ACheckInTheTransactionGuardsTheStore) {
  for (const bool ban : {false, true}) {
    SCOPED_TRACE(ban ? "ban" : "kick");
    bool saw_bob = false;
    const auto refused = remove_member(db, kBob, ban, kNow, [&](Conn& conn) -> Status {
      saw_bob = user(conn, kBob).ok();
      return fail(Error(Code::forbidden, "not now"));
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().is(Code::forbidden));
    EXPECT_EQ(refused.error().message(), "not now");
    EXPECT_TRUE(saw_bob);
    EXPECT_FALSE(user(db, kBob)->banned);
    EXPECT_EQ(member_role_ids(db, kBob), (std::vector<std::int64_t>{1, 2}));
    EXPECT_TRUE(exists("made-by-bob"));
  }
  const auto stored = remove_member(db, kBob, true, kNow, [](Conn&) { return Status{}; });
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, Removed::stored);
  EXPECT_TRUE(user(db, kBob)->banned);
}

TEST_F(RemoveMemberTest, AFailedBanChangesNothing) {
  testing::fail_on(db, "boom", "DELETE ON member_roles");
  EXPECT_FALSE(remove_member(db, kBob, true, kNow).ok());
  EXPECT_FALSE(user(db, kBob)->banned);
  EXPECT_TRUE(exists("made-by-bob"));
}

}  // namespace
}  // namespace qev::db
