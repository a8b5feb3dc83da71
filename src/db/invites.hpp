// Invites (`invites`): codes that let someone join, with a limit of uses
// or none, an expiry or none, a role they grant, possibly making a bot
// account, possibly listed at the home service as a short link.
//
// An invite is live at `now` while it has uses left (no maximum, or fewer
// uses than it) and has not expired (no expiry, or one later than `now`).
// One that expires exactly at `now` is not live, yet it is neither pruned
// nor refused by a redeem at that millisecond.
//
// Thread safety: every operation takes the Db's lock for its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/enums.hpp"

namespace qev::db {

// Invites made by the program itself are created by this name.
inline constexpr std::string_view kServerCreator = "server";

// One invite as read back.
struct InviteRow {
  std::string code{};
  std::string created_by{};  // a member id, or "server"
  std::int64_t created_at = 0;
  std::uint32_t uses = 0;                  // a stored value below 0 reads as 0
  std::optional<std::uint32_t> max_uses{};   // none: no limit; below 0 reads as 0
  std::optional<std::int64_t> expires_at{};  // none: never
  records::MemberRole grants_role = records::MemberRole::member;
  bool bot = false;
  bool listed = false;
  bool operator==(const InviteRow&) const = default;
};

// Reads the nine invite columns "code, created_by, created_at, uses,
// max_uses, expires_at, grants_role, bot, listed" of one row.
// Errors: a column of the wrong type.
[[nodiscard]] Result<InviteRow> invite_from_row(Row& row);

struct NewInvite {
  std::string code{};
  std::string created_by{};
  std::optional<std::uint32_t> max_uses{};
  std::optional<std::int64_t> expires_at{};
  records::MemberRole grants_role = records::MemberRole::member;
};

// Inserts an invite (uses 0, created `now`, not a bot invite, not listed).
// Errors: SQLite's (a code that exists: its primary-key error).
[[nodiscard]] Status create_invite(Db& db, const NewInvite& invite, std::int64_t now);
[[nodiscard]] Status create_invite(Conn& conn, const NewInvite& invite, std::int64_t now);

// Inserts a bot invite: one use, member role, the bot flag set.
// Errors: SQLite's.
[[nodiscard]] Status create_bot_invite(Db& db, std::string_view code, std::string_view created_by,
                                       std::int64_t expires_at, std::int64_t now);

// The invite of that code; none when missing or on failure.
std::optional<InviteRow> invite(Db& db, std::string_view code);

// Whether the code is a bot invite; false when missing or on failure.
bool invite_is_bot(Db& db, std::string_view code);

// Why a redeem failed.
enum class RedeemError : std::uint8_t {
  missing,  // no such code
  expired,  // its expiry lies before now
  used_up,  // no uses left
  failed,   // the database failed: nothing was counted; answer `internal`
};

// Uses up one use of the invite and gives the role it grants. The read and
// the count-up run under one hold of the lock, so two joins never both take
// the last use. An expiry equal to `now` still passes.
[[nodiscard]] Result<records::MemberRole, RedeemError> redeem_invite(Db& db, std::string_view code,
                                                                     std::int64_t now);

// The role a live invite grants (reading uses nothing up); none when the
// code is missing, used up, expired, or on failure.
std::optional<records::MemberRole> invite_grant_role(Db& db, std::string_view code,
                                                     std::int64_t now);

// The code of the oldest live invite granting `role`; none on failure.
std::optional<std::string> invite_code_for_role(Db& db, records::MemberRole role, std::int64_t now);

// The live invites that are not owner invites, of one creator or of all,
// newest first, at most 2,000. Empty when any row cannot be read or on
// failure.
std::vector<InviteRow> live_invites(Db& db, const std::optional<std::string>& creator,
                                    std::int64_t now);

// The live, listed member invites that make no bot, except the vanity code,
// newest first, at most 1,000: what the home service announces. Empty when
// any row cannot be read or on failure.
std::vector<InviteRow> listed_invites(Db& db, std::int64_t now);

// What a create request asks for, to hand out an invite the creator has.
struct ReuseQuery {
  std::string creator{};
  std::optional<std::uint32_t> max_uses{};
  bool wants_expiry = false;
  std::uint64_t lifetime_s = 0;  // asked lifetime; compared capped at 365 days
  bool listed = false;
};

// The newest live member invite of the creator, not a bot invite and not
// the vanity code, with the same maximum (both none, or equal), the same
// listed flag and a matching expiry: none when none is wanted; when one is,
// a lifetime within 2,000 ms of the asked one with at least half of it left.
std::optional<InviteRow> find_reusable_invite(Db& db, const ReuseQuery& query, std::int64_t now);

// Deletes the invite; gives whether a row went. Errors: SQLite's.
[[nodiscard]] Result<bool> delete_invite(Db& db, std::string_view code);

// The live invites the creator made.
// Errors: SQLite's (the count behind the invite limit never reads as 0).
[[nodiscard]] Result<std::int64_t> count_live_invites_by(Db& db, std::string_view creator,
                                                         std::int64_t now);

// Sets the listed flag; a code without a row is no error. Errors: SQLite's.
[[nodiscard]] Status set_invite_listed(Db& db, std::string_view code, bool listed);

}  // namespace qev::db
