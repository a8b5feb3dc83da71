// Members (`users`) and roles (`roles`, `member_roles`): who is in the
// community and with which rank, joining and logging in, avatars, kicks and
// bans, and the roles that channels and permissions are built on.
//
// Failures: writes return SQLite's error. Reads behind an access decision
// report their failure (user, members, channel_viewers, roles); the others
// fold it into their empty result as each says.
//
// Thread safety: every operation takes the Db's lock for its whole run;
// functions taking Conn& run on a lock their caller holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"

namespace qev::db {

// One member's row as the hub reads it.
struct UserRow {
  std::string name{};
  records::MemberRole role = records::MemberRole::member;
  bool banned = false;
  std::int64_t joined_at = 0;
  std::optional<std::string> avatar{};  // file id
  bool bot = false;
  bool operator==(const UserRow&) const = default;
};

// The member's row. Errors: Code::not_found without a row; SQLite's.
[[nodiscard]] Result<UserRow> user(Db& db, std::string_view id);
[[nodiscard]] Result<UserRow> user(Conn& conn, std::string_view id);

// True when the member's row exists and is not banned; false for a missing
// or banned member and for any failure.
bool is_active_member(Db& db, std::string_view id);

// The members who are not banned, in the order they joined, each with its
// role ids ascending (online, idle and dnd left false). Unreadable rows are
// skipped. Errors: SQLite's.
[[nodiscard]] Result<std::vector<records::MemberInfo>> members(Db& db);

// The ids of the owners who are not banned; empty on failure.
std::vector<std::string> owner_ids(Db& db);

// Whether an owner who is not banned exists; a failure reads as none.
bool has_owner(Db& db);
bool has_owner(Conn& conn);

// Members who are not banned and not bots; 0 on failure.
std::uint32_t count_members(Db& db);

// Whether a member of community role `role` holding `role_ids` may see the
// public channel: an admin or the owner always, everyone when it is not
// private, else whoever holds one of its view roles.
bool channel_viewer_rule(const records::ChannelInfo& channel, records::MemberRole role,
                         std::span<const std::int64_t> role_ids);

// The ids of the members who can see the public channel `channel`: admins
// and owners, everyone when it is not private, else those holding one of
// its view roles. Banned members never. Errors: SQLite's, so that an
// audience is never guessed.
[[nodiscard]] Result<std::vector<std::string>> channel_viewers(Db& db,
                                                               const records::ChannelInfo& channel);

// Stores a member who joins: a new row (joined_at = last_seen = now), or for
// a stored member who is not banned the new name, role, joined_at and bot
// flag (last_seen, avatar and joined_with stay). A banned member's row is
// left alone. Gives whether a row changed. Errors: SQLite's.
[[nodiscard]] Result<bool> upsert_member(Db& db, std::string_view id, std::string_view name,
                                         records::MemberRole role, bool bot, std::int64_t now);

// Records the invite code the member joined with. Errors: SQLite's.
[[nodiscard]] Status set_joined_with(Db& db, std::string_view id, std::string_view code);

// Gives whether a row changed. Errors: SQLite's.
[[nodiscard]] Result<bool> set_role(Db& db, std::string_view id, records::MemberRole role);

// Sets the member's name and last-seen time. Errors: SQLite's.
[[nodiscard]] Status touch_user(Db& db, std::string_view id, std::string_view name, std::int64_t now);

// Stores `file_id` (none: NULL) as the member's avatar and gives the one it
// replaces. Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<std::optional<std::string>> set_avatar(
    Db& db, std::string_view id, const std::optional<std::string>& file_id);

// What a kick or ban did where it was stored.
enum class Removed : std::uint8_t {
  stored,          // the member is removed as asked
  already_banned,  // a kick found the member banned: it changed nothing
};

// A check made where a removal is stored, inside its transaction, on the
// locked connection: an error refuses the removal, which then changes
// nothing and gives that error as it is.
using RemovalCheck = std::function<Status(Conn&)>;

// Kicks (`ban` false) or bans a member, in one transaction:
// - `check` first, when given: its error stores nothing;
// - a kick of a banned member changes nothing (the row, its roles and
//   invites stay) and gives Removed::already_banned: whatever the kick was
//   asked with, it never lifts a ban that landed first;
// - a ban deletes the invite the member joined with, unless that is the
//   community's default invite or its vanity code (the public links stay
//   for everyone), sets banned = 1 and role = 0, and stores a banned row
//   with an empty name for an id never seen;
// - a kick deletes the member's row and keeps the invite they joined with;
// - both delete the member's role assignments and the invites the member
//   made (never the vanity code's), then checkpoint.
// Errors: the check's; SQLite's (then nothing changed).
[[nodiscard]] Result<Removed> remove_member(Db& db, std::string_view id, bool ban, std::int64_t now,
                                            const RemovalCheck& check = {});

// The member's role ids, ascending; empty for none and on failure (no role
// means fewer rights, so a failure never grants anything).
std::vector<std::int64_t> member_role_ids(Db& db, std::string_view id);
std::vector<std::int64_t> member_role_ids(Conn& conn, std::string_view id);

// Replaces the member's roles with `role_ids` (a repeated id stored once),
// in one transaction. Errors: SQLite's (then nothing changed).
[[nodiscard]] Status set_member_roles(Db& db, std::string_view id,
                                      std::span<const std::int64_t> role_ids);

// Every role, highest position first, equal positions by id. Unreadable
// rows (a position outside 32 bits) are skipped. Errors: SQLite's.
[[nodiscard]] Result<std::vector<records::RoleInfo>> roles(Db& db);
[[nodiscard]] Result<std::vector<records::RoleInfo>> roles(Conn& conn);

// The role with that id; none when missing or on failure.
std::optional<records::RoleInfo> role_by_id(Db& db, std::int64_t id);

// A new role below every other (position: the lowest minus 1, 0 for the
// first, kept to 32 bits). Errors: SQLite's.
[[nodiscard]] Result<records::RoleInfo> create_role(Db& db, std::string_view name,
                                                    std::uint32_t color, std::uint64_t perms,
                                                    bool hoist);

// Stores every field of `role` (an unknown id changes nothing and is no
// error). Errors: SQLite's.
[[nodiscard]] Status update_role(Db& db, const records::RoleInfo& role);

// One role's edit, decided on the rows as they are stored when it is
// stored: `role` comes as stored and is changed as asked; a move sets
// `neighbour` to the role it swaps places with, holding its new position.
struct RoleChange {
  records::RoleInfo role;
  std::optional<records::RoleInfo> neighbour{};
};

// Decides an edit: given `change` and every role (as roles() orders them,
// the edited one among them), both as stored, changes `change` and gives
// true to store it, or false to store nothing (the caller keeps why). It
// runs under the lock, inside the edit's transaction. REQUIRES: it touches
// no database and takes no lock.
using RoleEditor = std::function<bool(RoleChange& change, std::span<const records::RoleInfo> roles)>;

// What edit_role found and stored.
struct RoleEdit {
  std::optional<records::RoleInfo> before{};  // the role as it was; none: no such role
  std::optional<RoleChange> stored{};         // what is stored now; none: nothing was
  // Whether the role's stored permissions changed: the rights of everyone
  // who holds it did.
  bool perms_changed() const { return before && stored && stored->role.perms != before->perms; }
};

// Edits role `id` in one transaction: reads every role, asks `edit` what
// to store and stores it, the neighbour's new position first, then the
// role's fields (its id stays); what `edit` left as it was stays as this
// transaction read it, so nothing stored between a request's read and its
// write is written over, and every check `edit` makes holds for what it
// stores. Of the neighbour only the position is written, and it must be
// another of the roles read (otherwise an internal error). Without a role of
// that id, or when the roles cannot be read (none, as role_by_id has it),
// `edit` is not asked and nothing is stored. Errors: SQLite's (then
// nothing changed, the neighbour's move included).
[[nodiscard]] Result<RoleEdit> edit_role(Db& db, std::int64_t id, const RoleEditor& edit);

// Deletes the role and its assignments in one transaction, giving the ids
// of the members who held it. Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<std::vector<std::string>> delete_role(Db& db, std::int64_t id);

// `now` plus a week: the expiry of an owner invite made from the command line.
constexpr std::int64_t week_from_now_ms(std::int64_t now) { return now + 604'800'000; }

}  // namespace qev::db
