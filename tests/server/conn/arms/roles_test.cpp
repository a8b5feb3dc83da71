/*
 * Sends requests about kicks, bans, ranks and roles from members of different standing, and checks
 * the exact answer, the rows then in the database and the events the sessions were told. Starting
 * roles are written straight to the database at chosen positions, so a test sets up its ranks
 * without passing the checks it is about to try. Events gather in each session, so a test drains
 * them before the request whose events it compares. One test also lets a second database
 * connection write in the middle of an edit, to show that the edit leaves the other's change
 * standing.
 */
#include "server/conn/arms/roles.hpp"

#include <sqlite3.h>

#include "../fixture.hpp"
#include "db/settings.hpp"
#include "platform/files.hpp"
#include "server/conn/perms.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using namespace std::chrono_literals;

class ConnRolesTest : public ConnTest {
 protected:
  // A role at `position` with `perms`.
  std::int64_t role(const std::string& name, std::int32_t position, Perms perms) {
    // add_role() takes just a name, so place and rights are written in a second step. That goes
    // past the request's own checks, which lets a test tie two roles at one position or give out
    // rights nobody present holds.
    const auto id = add_role(name);
    EXPECT_TRUE(db::update_role(hub().db, {.id = id, .name = name, .position = position, .perms = perms}));
    return id;
  }
  Member& holding(std::vector<std::int64_t> roles) {
    Member& m = member();
    give_roles(m.id, std::move(roles));
    return m;
  }
  // Reads the row afresh on each call, so a call after an edit shows what the edit stored. The
  // role must exist, since the result is dereferenced without a look.
  records::RoleInfo stored(std::int64_t id) { return *db::role_by_id(hub().db, id); }

  // Built from the base fixture's io_, so it is made after the base and destroyed before it.
  PoolHere pool_{io_};
};

// Rank decides who may remove whom, and an equal rank is not enough: admin against admin is
// refused just as admin against owner is. mod and peer both stand at position 3, so mod is refused
// although peer's role carries no rights at all: the place counts, not the rights.
TEST_F(ConnRolesTest, WhoMayRemoveWhom) {
  Member& owner = member(MemberRole::owner);
  Member& admin = member(MemberRole::admin);
  Member& admin2 = member(MemberRole::admin);
  const auto mod_role = role("mod", 3, perm::kick_members | perm::ban_members);
  const auto peer_role = role("peer", 3, 0);
  Member& mod = holding({mod_role});
  Member& peer = holding({peer_role});
  Member& plain = member();

  const std::string higher = "forbidden: You can't remove someone with the same or a higher role.";
  EXPECT_EQ(answered(admin, Kick{admin2.id}), higher);
  EXPECT_EQ(answered(admin, Kick{owner.id}), higher);
  EXPECT_EQ(answered(mod, Kick{peer.id}), higher);
  // plain fails twice here, having neither the right nor the rank. The answer names the missing
  // right, so that check comes before the one of rank.
  EXPECT_EQ(answered(plain, Kick{peer.id}), "forbidden: You don't have permission to kick members.");
  EXPECT_EQ(answered(plain, Ban{peer.id}), "forbidden: You don't have permission to ban members.");
  EXPECT_EQ(answered(owner, Kick{owner.id}), "bad_request: you can't remove yourself");
  EXPECT_EQ(answered(owner, Kick{"x"}), "not_found: No such member.");
  // The kicks that succeed come last, because each removes a member the lines above still need.
  EXPECT_EQ(answered(mod, Kick{plain.id}), "ok");
  EXPECT_EQ(answered(owner, Kick{admin.id}), "ok");
  EXPECT_FALSE(db::user(hub().db, admin.id));
}

// The kicked member hears two events in this order, her own notice with its reason and then the
// removal everyone is told; bob hears the second alone. Her connection is still open right after
// the answer: the close is left to a timer on the test's clock, which has run out once 400 ms have
// passed.
TEST_F(ConnRolesTest, AKickTellsTheMemberAndClosesItsConnectionWithCodeFour) {
  Member& owner = member(MemberRole::owner);
  Member& ann = member();
  Member& bob = member();
  EXPECT_EQ(answered(owner, Kick{ann.id}), "ok");
  const auto got = ann.session->bodies();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(type_of(got[0]), "kicked");
  EXPECT_EQ(Json::at(Json(got[0]).root(), "ev", "reason").as_string(), "You were kicked from this server.");
  EXPECT_EQ(type_of(got[1]), "member_removed");
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"member_removed"});
  EXPECT_TRUE(ann.session->link->closes().empty());
  clock().advance(400ms);
  EXPECT_EQ(ann.session->link->closes(), (std::vector<std::pair<std::uint64_t, std::string>>{{4, "removed"}}));
}

// The stranger has no row before the ban, so the ban itself has to make one: that row, marked
// banned, is what a later login can be held against.
TEST_F(ConnRolesTest, BanningAnIdThatNeverJoinedKeepsItOut) {
  Member& owner = member(MemberRole::owner);
  const std::string stranger = new_member_id();
  EXPECT_EQ(answered(owner, Ban{stranger}), "ok");
  const auto row = db::user(hub().db, stranger);
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->banned);
}

// A kick deletes the member's row; a banned id's row is its ban, so a
// kick leaves it alone, whoever asks.
TEST_F(ConnRolesTest, AKickNeverLiftsABan) {
  Member& owner = member(MemberRole::owner);
  Member& kicker = holding({role("kickers", 3, perm::kick_members)});
  const std::string banned_member = member().id;
  const std::string banned_ahead = new_member_id();
  EXPECT_EQ(answered(owner, Ban{banned_member}), "ok");
  EXPECT_EQ(answered(owner, Ban{banned_ahead}), "ok");
  // Drops what the two bans told the owner, so that the check after the loop sees events of the
  // kicks alone.
  drain();
  // Both askers are tried because they pass the checks by different ways, one by a role's right to
  // kick and the other by being the owner. Each kick is answered ok and must leave the row as it
  // was.
  for (Member* who : {&kicker, &owner}) {
    for (const std::string& id : {banned_member, banned_ahead}) {
      EXPECT_EQ(answered(*who, Kick{id}), "ok");
      const auto row = db::user(hub().db, id);
      ASSERT_TRUE(row) << "the ban's row is gone";
      EXPECT_TRUE(row->banned);
    }
  }
  EXPECT_TRUE(owner.session->types().empty()) << "nothing changed, nothing told";
  // A fresh id without a row is answered ok, while "x" in WhoMayRemoveWhom is answered not_found.
  EXPECT_EQ(answered(kicker, Kick{new_member_id()}), "ok") << "an id never seen is no member either";
}

// Goes through the refusals first, none of which may change a role, and then the one change that
// is allowed. Ownership can be neither given (ann to owner) nor laid down (owner to member), even
// by the owner herself.
TEST_F(ConnRolesTest, OnlyTheOwnerNamesAdmins) {
  Member& owner = member(MemberRole::owner);
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  Member& bot = member(MemberRole::member, true);
  EXPECT_EQ(said(admin, SetRole{ann.id, MemberRole::admin}), "forbidden: Only the owner can change roles.");
  EXPECT_EQ(said(owner, SetRole{"short", MemberRole::admin}), "not_found: No such member.");
  EXPECT_EQ(said(owner, SetRole{ann.id, MemberRole::owner}), "bad_request: ownership can't be changed here");
  EXPECT_EQ(said(owner, SetRole{owner.id, MemberRole::member}), "bad_request: ownership can't be changed here");
  EXPECT_EQ(said(owner, SetRole{bot.id, MemberRole::admin}), "forbidden: Bots can't be admins: give them roles instead.");
  EXPECT_EQ(said(owner, SetRole{new_member_id(), MemberRole::admin}), "not_found: No such member.");
  // Needed for the front() below: the first event the admin holds must be the one this change
  // causes.
  drain();
  EXPECT_EQ(said(owner, SetRole{ann.id, MemberRole::admin}), "ok");
  EXPECT_EQ(db::user(hub().db, ann.id)->role, MemberRole::admin);
  EXPECT_EQ(admin.session->types().front(), "member_upserted");
  // Taken out in the database alone, while her session in the test is still there. The refusal
  // that follows shows that the request goes by the stored row and not by who is logged in.
  ASSERT_TRUE(db::remove_member(hub().db, ann.id, true, clock().unix_ms()));
  EXPECT_EQ(said(owner, SetRole{ann.id, MemberRole::admin}), "not_found: No such member.");
}

// A new role may carry at most the rights its creator has. The manager holds manage_roles and
// kick_members, so a role with kick_members passes and 0xFFFF does not; an admin may ask for
// 0xFFFF, and what is stored is perm::all.
TEST_F(ConnRolesTest, NobodyCreatesARoleWithRightsTheyLack) {
  Member& admin = member(MemberRole::admin);
  Member& manager = holding({role("managers", 5, perm::manage_roles | perm::kick_members)});
  EXPECT_EQ(said(manager, (CreateRole{.name = "x", .perms = 0xFFFF})),
            "forbidden: You can't create a role with permissions you don't have.");
  EXPECT_EQ(said(manager, (CreateRole{.name = "  ", .perms = 0})), "bad_request: role name is empty");
  // The color keeps its low 24 bits: 0xFF123456 is stored as 0x123456, as checked below.
  EXPECT_EQ(said(manager, (CreateRole{.name = "kickers", .color = 0xFF123456, .perms = perm::kick_members})), "ok");
  EXPECT_EQ(said(admin, (CreateRole{.name = "all", .perms = 0xFFFF})), "ok");
  // The two roles that were created stand last in the list, in the order they were made: "kickers"
  // next to last and "all" at the end. The refused requests left nothing between them.
  const auto roles = *db::roles(hub().db);
  EXPECT_EQ(roles.back().name, "all");
  EXPECT_EQ(roles.back().perms, perm::all);
  EXPECT_EQ(roles[roles.size() - 2].color, 0x123456u);
  Member& plain = member();
  EXPECT_EQ(said(plain, CreateRole{.name = "x"}), "forbidden: You don't have permission to manage roles.");
}

// 99 roles are put in directly, so "last" is the 100th and still fits, and "more" would be the
// 101st. The limit is met by the count before the new role is added.
TEST_F(ConnRolesTest, TheHundredthRoleIsTheLast) {
  Member& admin = member(MemberRole::admin);
  for (int i = 0; i < 99; ++i) add_role("r" + std::to_string(i));
  EXPECT_EQ(said(admin, CreateRole{.name = "last"}), "ok");
  EXPECT_EQ(said(admin, CreateRole{.name = "more"}), "bad_request: this server has the most roles it can have (100)");
}

TEST_F(ConnRolesTest, CasinoStaffDontHandOutRoles) {
  Member& admin = member(MemberRole::admin);
  Member& owner = member(MemberRole::owner);
  // Staff are kept in one setting as a JSON object from member id to staff role. Both the admin
  // and the owner are entered, to show that being staff stops the admin but not the owner.
  ASSERT_TRUE(db::meta_set(hub().db, "poker_roles",
                           "{\"" + admin.id + "\":\"game_master\",\"" + owner.id + "\":\"ambassador\"}"));
  EXPECT_EQ(said(admin, CreateRole{.name = "x"}),
            "forbidden: Qev Casino's staff don't give out roles: only the server's owner does.");
  EXPECT_EQ(said(owner, CreateRole{.name = "x"}), "ok");
}

// The manager's highest role is at 7, so top (10) is out of reach while mid (5) and low (1) may be
// edited. Having the place is not enough to change rights: each right that differs between the old
// and new set must be one the manager holds.
TEST_F(ConnRolesTest, ChangingARoleWithinOnesOwnRights) {
  const auto top = role("top", 10, perm::manage_roles | perm::ban_members);
  const auto mid = role("mid", 5, perm::mute_members);
  const auto low = role("low", 1, 0);
  Member& manager = holding({role("managers", 7, perm::manage_roles)});
  EXPECT_EQ(said(manager, UpdateRole{.role_id = top, .name = "x"}),
            "forbidden: That role is at or above your own highest role.");
  EXPECT_EQ(said(manager, UpdateRole{.role_id = 999}), "not_found: No such role.");
  // Perms that stay as they were pass, though the manager lacks them.
  EXPECT_EQ(said(manager, UpdateRole{.role_id = mid, .perms = perm::mute_members}), "ok");
  // Adds kick_members, which the manager lacks. The mute_members beside it is unchanged and would
  // not be refused by itself, as the edit before shows.
  EXPECT_EQ(said(manager, UpdateRole{.role_id = mid, .perms = perm::mute_members | perm::kick_members}),
            "forbidden: You can only change permissions you have yourself.");
  // Taking a right away counts as changing it: from mute_members to 0 the difference is
  // mute_members, which the manager lacks.
  EXPECT_EQ(said(manager, UpdateRole{.role_id = mid, .perms = 0}),
            "forbidden: You can only change permissions you have yourself.");
  EXPECT_EQ(said(manager, UpdateRole{.role_id = low, .name = "  "}), "bad_request: role name is empty");
  // The color is cut to 24 bits here too: 0x1FFFFFF becomes 0xFFFFFF.
  EXPECT_EQ(said(manager, UpdateRole{.role_id = low, .name = "lower", .color = 0x1FFFFFF, .hoist = true}), "ok");
  const auto after = stored(low);
  EXPECT_EQ(after.name, "lower");
  EXPECT_EQ(after.color, 0xFFFFFFu);
  EXPECT_TRUE(after.hoist);
}

// An edit that asks several things is refused for the first that fails,
// in the order the checks run, and a refusal stores none of it.
TEST_F(ConnRolesTest, AnEditsRefusalsComeInTheirOrderAndStoreNothing) {
  const auto top = role("top", 10, 0);
  Member& manager = holding({role("managers", 7, perm::manage_roles)});
  const auto below = role("below", 6, 0);
  const std::string above = "forbidden: That role is at or above your own highest role.";
  const std::string empty = "bad_request: role name is empty";
  const std::string rights = "forbidden: You can only change permissions you have yourself.";
  const std::string past = "forbidden: You can't move a role above your own highest role.";
  struct Case {
    UpdateRole edit;
    std::string refusal;
  };
  // Each edit mends what the one before was refused for and keeps the later mistakes, so the
  // answer shows which check comes first: the role exists, it is below one's own, the name, the
  // rights, the move. In the last case perms 0 equals what is stored, so the rights pass and just
  // the move is left to fail, as the role at 6 would pass the manager's at 7.
  const std::vector<Case> cases = {
      {{.role_id = 999, .name = " ", .perms = perm::kick_members, .shift = 1}, "not_found: No such role."},
      {{.role_id = top, .name = " ", .perms = perm::kick_members, .shift = 1}, above},
      {{.role_id = below, .name = " ", .perms = perm::kick_members, .shift = 1}, empty},
      {{.role_id = below, .name = "b", .color = 1, .perms = perm::kick_members, .hoist = true, .shift = 1}, rights},
      {{.role_id = below, .name = "b", .color = 1, .perms = 0, .hoist = true, .shift = 1}, past},
  };
  const auto before = db::roles(hub().db);
  ASSERT_TRUE(before);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(said(manager, c.edit), c.refusal);
  }
  // Compares whole rows of all roles. The last two edits also carried a good name, color and
  // hoist, and those must not have been stored ahead of the refusal.
  EXPECT_EQ(db::roles(hub().db).value(), *before);
}

// Roles are ordered by position, highest first, and ties by id, lower first. A shift's sign gives
// the direction, and the role trades positions with its one neighbour there. The order at the
// start is a (3), b (2), c (2), d (0), so d's neighbour above is c.
TEST_F(ConnRolesTest, AShiftMovesOnePlaceWhateverItsSize) {
  Member& admin = member(MemberRole::admin);
  const auto a = role("a", 3, 0);
  const auto b = role("b", 2, 0);
  const auto c = role("c", 2, 0);  // tied with b, after it by id
  const auto d = role("d", 0, 0);
  EXPECT_EQ(said(admin, UpdateRole{.role_id = d, .shift = 5}), "ok");  // d swaps with c only
  EXPECT_EQ(stored(d).position, 2);
  EXPECT_EQ(stored(c).position, 0);
  EXPECT_EQ(said(admin, UpdateRole{.role_id = b, .shift = 1}), "ok");  // b passes a
  EXPECT_EQ(stored(b).position, 3);
  EXPECT_EQ(stored(a).position, 2);
  // Order now: b (3), then a (2) and d (2) tied by id. Moving d up past its
  // tied neighbour takes one more than their shared place.
  EXPECT_EQ(said(admin, UpdateRole{.role_id = d, .shift = 1}), "ok");
  EXPECT_EQ(stored(d).position, 3);
  EXPECT_EQ(stored(a).position, 2);
  // b and d now share position 3, and b comes first by its lower id, so it has no neighbour above.
  // The edit is still answered ok.
  EXPECT_EQ(said(admin, UpdateRole{.role_id = b, .shift = 1}), "ok");  // at the top already: nothing moves
  EXPECT_EQ(stored(b).position, 3);
}

// A move changes two rows, so two events go out: first the role that was passed, now at 1, then
// the edited one, now at 2 and with its new name. The expected bodies are built from the rows
// after the edit, so the events must match what was stored in the end.
TEST_F(ConnRolesTest, AMoveTellsEveryoneTheNeighbourThenTheRoleAsStored) {
  Member& admin = member(MemberRole::admin);
  const auto high = role("high", 2, perm::kick_members);
  const auto low = role("low", 1, 0);
  Member& ann = member();
  drain();
  EXPECT_EQ(said(admin, UpdateRole{.role_id = low, .name = "risen", .shift = 1}), "ok");
  EXPECT_EQ(ann.session->bodies(), (std::vector<std::string>{body_of(events::RoleUpserted{stored(high)}),
                                                              body_of(events::RoleUpserted{stored(low)})}));
  EXPECT_EQ(stored(low).name, "risen");
}

// Another writer of the database, on a connection of its own that waits
// for no lock, which writes when the hub's connection begins a statement
// whose text starts with `prefix` (before that statement takes any lock of
// the file): what another edit could store between an edit's read and its
// write.
class WriterAtStatement {
 public:
  // `file` must be the very file that `db` has open, or the two connections would not meet. The
  // trace is set under the lock of the hub's connection and keeps a pointer to this object, which
  // therefore must not move while it is set.
  WriterAtStatement(db::Db& db, const std::filesystem::path& file, std::string prefix, std::string write)
      : db_(db), prefix_(std::move(prefix)), write_(std::move(write)) {
    EXPECT_EQ(sqlite3_open(platform::utf8_text(file).c_str(), &other_), SQLITE_OK);
    // With no waiting, a write that meets a lock fails at once. Waiting would be of no use: the
    // write runs inside the hub connection's own statement, which could not go on to release the
    // lock until the write returned.
    sqlite3_busy_timeout(other_, 0);
    auto conn = db_.lock();
    sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, &WriterAtStatement::on_statement, this);
  }
  // Takes the trace off first, under the same lock, so that no statement can call back into an
  // object that is going away. The second connection is closed after that.
  ~WriterAtStatement() {
    {
      auto conn = db_.lock();
      sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
    }
    sqlite3_close(other_);
  }
  WriterAtStatement(const WriterAtStatement&) = delete;
  WriterAtStatement& operator=(const WriterAtStatement&) = delete;

  // Whether the statement began, and whether the write was stored then.
  bool met() const { return met_; }
  bool stored_then() const { return stored_then_; }
  // Writes now. Gives whether it was stored.
  bool write_now() { return sqlite3_exec(other_, write_.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }

 private:
  // SQLite hands over the object given at registration and, for a statement trace, the statement's
  // text as the last argument. It is called for the traced connection alone, so the write made
  // here on the other connection does not call it again.
  static int on_statement(unsigned, void* self, void*, void* sql) {
    auto& w = *static_cast<WriterAtStatement*>(self);
    // Writes once, at the first statement that matches; later ones with the same prefix pass by.
    if (!w.met_ && std::string_view(static_cast<const char*>(sql)).starts_with(w.prefix_)) {
      w.met_ = true;
      w.stored_then_ = w.write_now();
    }
    return 0;
  }

  db::Db& db_;
  std::string prefix_;
  std::string write_;
  sqlite3* other_ = nullptr;
  bool met_ = false;
  bool stored_then_ = false;
};

// An edit that did not ask to change a role's rights never writes back
// the rights it saw when asked: another edit's, stored at the last moment
// before the role is written, stand (held off until the edit is stored,
// they land after it).
TEST_F(ConnRolesTest, AnEditLeavesWhatItWasNotAskedToChangeAsStored) {
  // Plays the clash twice, for a plain rename and for a rename with a move, since a move also
  // writes a neighbour's row.
  Member& admin = member(MemberRole::admin);
  const auto r = role("hosts", 1, perm::manage_server);
  const auto below = role("below", 0, 0);
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "renamed and moved" : "renamed");
    // Sets both roles back as they were, because the round before left the role renamed and
    // without its rights.
    ASSERT_TRUE(db::update_role(hub().db, {.id = r, .name = "hosts", .position = 1, .perms = perm::manage_server}));
    ASSERT_TRUE(db::update_role(hub().db, {.id = below, .name = "below", .position = 0}));
    WriterAtStatement other(hub().db, dir_ / "qev.db", "UPDATE roles SET name",
                            "UPDATE roles SET perms = 0 WHERE id = " + std::to_string(r));
    EXPECT_EQ(said(admin, UpdateRole{.role_id = r, .name = "renamed", .shift = move ? -1 : 0}), "ok");
    // If no statement began with that text, the other writer never came between and the checks
    // below would prove nothing.
    ASSERT_TRUE(other.met());
    // Not stored then means the edit already held the lock; the write is made now instead. Either
    // way the end is the same: rights 0 from the other writer, name and place from the edit.
    // Rights written back from the earlier read would show as manage_server.
    if (!other.stored_then()) {
      EXPECT_TRUE(other.write_now());
    }
    EXPECT_EQ(stored(r).perms, 0u);
    EXPECT_EQ(stored(r).name, "renamed");
    EXPECT_EQ(stored(r).position, move ? 0 : 1);
  }
}

// The neighbour above "below" (6) is the manager's own role (7). Trading places would put "below"
// at 7 and the manager's role at 6, so the move is refused and the positions stay.
TEST_F(ConnRolesTest, ARoleCannotBeMovedPastOnesOwn) {
  const auto top = role("top", 10, 0);
  Member& manager = holding({role("managers", 7, perm::manage_roles)});
  const auto below = role("below", 6, 0);
  EXPECT_EQ(said(manager, UpdateRole{.role_id = below, .shift = 1}), "forbidden: You can't move a role above your own highest role.");
  EXPECT_EQ(stored(below).position, 6);
  EXPECT_EQ(stored(top).position, 10);
}

TEST_F(ConnRolesTest, DeletingARoleUpdatesItsHolders) {
  Member& admin = member(MemberRole::admin);
  const auto r = role("gone", 1, 0);
  Member& ann = holding({r});
  drain();
  // The second delete finds no such role and is answered ok all the same, so a repeated request
  // does no harm.
  EXPECT_EQ(said(admin, DeleteRole{r}), "ok");
  EXPECT_EQ(said(admin, DeleteRole{r}), "ok");
  EXPECT_TRUE(db::member_role_ids(hub().db, ann.id).empty());
  // The holder first hears that the role is gone and then gets her own entry without it. Just the
  // first two events are held to, as more may follow.
  const auto types = ann.session->types();
  ASSERT_GE(types.size(), 2u);
  EXPECT_EQ(types[0], "role_deleted");
  EXPECT_EQ(types[1], "member_upserted");
}

// The manager stands at 5, with manage_roles and no ban_members. A request replaces the whole list
// of a member's roles, and what is judged is the member's rank and then the roles being added.
TEST_F(ConnRolesTest, HandingOutRoles) {
  const auto high = role("high", 9, perm::ban_members);
  const auto strong = role("strong", 2, perm::ban_members);
  const auto weak = role("weak", 1, 0);
  Member& manager = holding({role("managers", 5, perm::manage_roles)});
  Member& ann = holding({strong});
  Member& boss = holding({high});
  Member& owner = member(MemberRole::owner);

  // An empty list gives nothing away, yet it is refused: boss stands at 9, above the manager, and
  // would lose a role.
  EXPECT_EQ(said(manager, SetMemberRoles{boss.id, {}}), "forbidden: You can only change the roles of people below you.");
  EXPECT_EQ(said(manager, SetMemberRoles{new_member_id(), {}}), "not_found: No such member.");
  EXPECT_EQ(said(manager, SetMemberRoles{owner.id, {}}), "forbidden: You can only change the roles of people below you.");
  // Taking away a role with rights the manager lacks is allowed; giving it is not.
  EXPECT_EQ(said(manager, SetMemberRoles{ann.id, {weak}}), "ok");
  EXPECT_EQ(db::member_role_ids(hub().db, ann.id), std::vector<std::int64_t>{weak});
  // "strong" is at 2, below the manager, so it is the right to ban that refuses it. "high" on the
  // next line has that right too, but is refused for its place at 9: place is checked before
  // rights.
  EXPECT_EQ(said(manager, SetMemberRoles{ann.id, {weak, strong}}), "forbidden: \"strong\" has permissions you don't have.");
  EXPECT_EQ(said(manager, SetMemberRoles{ann.id, {weak, high}}), "forbidden: \"high\" is at or above your own highest role.");
  // Oneself, within one's own rank.
  const auto managers = db::member_role_ids(hub().db, manager.id);
  // The list starts from the roles already held, or the request would take the manager's own role
  // away. That role is at the manager's highest place and still passes, since it is kept and not
  // newly given.
  std::vector<std::int64_t> plus_weak = managers;
  plus_weak.push_back(weak);
  EXPECT_EQ(said(manager, SetMemberRoles{manager.id, plus_weak}), "ok");
  Member& admin = member(MemberRole::admin);
  EXPECT_EQ(said(admin, SetMemberRoles{owner.id, {weak}}), "forbidden: Only the owner can change the owner's roles.");
  // The unknown id 999 is dropped without a word and the rest is stored.
  EXPECT_EQ(said(owner, SetMemberRoles{owner.id, {weak, 999}}), "ok");
  EXPECT_EQ(db::member_role_ids(hub().db, owner.id), std::vector<std::int64_t>{weak});
}

}  // namespace
}  // namespace qev::conn
