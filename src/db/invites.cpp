/*
 * Creates, looks up, redeems and removes invites, each a row with an optional cap on uses and an
 * optional expiry, where NULL means no limit. The listing and reuse queries hold an invite live
 * while its uses are below the cap and its expiry lies ahead, and repeat that test in their SQL.
 * Redeeming reads the terms itself instead, so that it can name the reason for a refusal. Forms
 * that take a Conn work under a lock the caller already holds; those that take a Db lock it
 * themselves.
 */
#include "db/invites.hpp"

#include <algorithm>

#include "db/codes.hpp"
#include "db/query.hpp"
#include "db/settings.hpp"

namespace qev::db {

namespace {

using records::MemberRole;

// A stored count below 0 reads as 0; the rest keeps its low 32 bits.
std::uint32_t count32(std::int64_t v) { return static_cast<std::uint32_t>(query::non_negative(v)); }

using query::done;

// A creator of none binds as NULL and switches that filter off, so one statement serves both uses.
// With a cap of 5, an invite is live at 4 uses and gone at 5. Only the 2,000 newest are given,
// which also bounds what find_reusable_invite can see.
std::vector<InviteRow> live_invites(Conn& conn, const std::optional<std::string>& creator, std::int64_t now) {
  return query::or_else(
      query::all_or_nothing<InviteRow>(
          conn,
          "SELECT code, created_by, created_at, uses, max_uses, expires_at, grants_role, bot, listed FROM invites "
          "WHERE (max_uses IS NULL OR uses < max_uses) AND (expires_at IS NULL OR expires_at > ?1) "
          "AND grants_role != 2 AND (?2 IS NULL OR created_by = ?2)\n"
          "       ORDER BY created_at DESC LIMIT 2000",
          invite_from_row, now, creator),
      "listing the live invites");
}

// Whether an invite's lifetime matches the asked one (in ms, `asked`) with
// at least half of it left. 128-bit sums: stored times may be anything.
bool lifetime_matches(const InviteRow& invite, std::int64_t asked, std::int64_t now) {
  // The invite must have an expiry, since it is dereferenced without a test; find_reusable_invite
  // makes sure of that first.
  const __int128 lifetime = static_cast<__int128>(*invite.expires_at) - invite.created_at;
  const __int128 off = lifetime - asked;
  const __int128 left = static_cast<__int128>(*invite.expires_at) - now;
  // The lifetime may differ by less than 2 seconds either way. Asked for 3,600,000 ms, an invite
  // made for 3,601,500 is off by 1,500 and matches, as long as at least 1,800,000 ms remain.
  return off > -2000 && off < 2000 && left >= asked / 2;
}

}  // namespace

// Column numbers follow the SELECT lists in live_invites, invite and listed_invites, which must
// all keep the same order.
Result<InviteRow> invite_from_row(Row& r) {
  InviteRow i;
  i.code = r.text(0);
  i.created_by = r.text(1);
  i.created_at = r.int64(2);
  i.uses = count32(r.int64(3));
  // NULL has to stay none: read as 0 it would turn an unlimited invite into one with no uses left.
  if (auto max = r.opt_int64(4)) i.max_uses = count32(*max);
  i.expires_at = r.opt_int64(5);
  i.grants_role = role_from_code(r.int64(6));
  i.bot = r.flag(7);
  i.listed = r.flag(8);
  return query::checked(r, std::move(i));
}

// For callers that already hold the lock. The bot and listed columns are not named, so they take
// the table's defaults.
Status create_invite(Conn& conn, const NewInvite& invite, std::int64_t now) {
  return done(query::run(conn,
                         "INSERT INTO invites(code, created_by, created_at, max_uses, uses, expires_at, grants_role)\n"
                         "       VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6)",
                         invite.code, invite.created_by, now, invite.max_uses, invite.expires_at,
                         role_code(invite.grants_role)));
}

Status create_invite(Db& db, const NewInvite& invite, std::int64_t now) {
  auto conn = db.lock();
  return create_invite(conn, invite, now);
}

Status create_bot_invite(Db& db, std::string_view code, std::string_view created_by, std::int64_t expires_at,
                         std::int64_t now) {
  auto conn = db.lock();
  // A bot invite has fixed terms: one use, role code 0 and the bot flag set. Its expiry is a plain
  // number, so it cannot be made without one.
  return done(query::run(
      conn,
      "INSERT INTO invites(code, created_by, created_at, max_uses, uses, expires_at, grants_role, bot)\n"
      "       VALUES (?1, ?2, ?3, 1, 0, ?4, 0, 1)",
      code, created_by, now, expires_at));
}

std::optional<InviteRow> invite(Db& db, std::string_view code) {
  auto conn = db.lock();
  // No test for being live is made: spent and expired invites are found as well.
  return query::or_else(
      query::one<InviteRow>(conn,
                            "SELECT code, created_by, created_at, uses, max_uses, expires_at, grants_role, bot, "
                            "listed FROM invites WHERE code = ?1",
                            invite_from_row, code),
      "reading an invite");
}

bool invite_is_bot(Db& db, std::string_view code) {
  auto conn = db.lock();
  auto bot = query::one<std::int64_t>(conn, "SELECT bot FROM invites WHERE code = ?1", query::int0, code);
  // Three steps: the query worked, a row was found, and its flag is set. A failure therefore reads
  // as not a bot invite.
  return bot && *bot && **bot != 0;
}

Result<MemberRole, RedeemError> redeem_invite(Db& db, std::string_view code, std::int64_t now) {
  auto conn = db.lock();
  struct Terms {
    std::optional<std::int64_t> max_uses;
    std::int64_t uses = 0;
    std::optional<std::int64_t> expires_at;
    std::int64_t role = 0;
  };
  // The terms are read and the use is counted under one hold of the lock, so two joins cannot both
  // take the last use.
  auto terms = query::one<Terms>(
      conn, "SELECT max_uses, uses, expires_at, grants_role FROM invites WHERE code = ?1",
      [](Row& r) {
        Terms t{r.opt_int64(0), r.int64(1), r.opt_int64(2), r.int64(3)};
        return query::checked(r, t);
      },
      code);
  if (!terms) return fail(RedeemError::failed);
  if (!*terms) return fail(RedeemError::missing);
  const Terms& t = **terms;
  if (t.expires_at && now > *t.expires_at) return fail(RedeemError::expired);
  // With a cap of 1, the first call sees 0 uses, passes and stores 1; the second sees 1 and is
  // refused. give_back_invite_use takes such a count back.
  if (t.max_uses && t.uses >= *t.max_uses) return fail(RedeemError::used_up);
  // A use that was not counted could be used again: refuse rather than let
  // a one-use invite (an owner invite, say) through twice.
  if (!query::run(conn, "UPDATE invites SET uses = uses + 1 WHERE code = ?1", code)) {
    return fail(RedeemError::failed);
  }
  return role_from_code(t.role);
}

std::optional<MemberRole> invite_grant_role(Db& db, std::string_view code, std::int64_t now) {
  auto conn = db.lock();
  // Looks without counting a use. A missing, spent or expired invite and a failed query all give
  // none.
  auto role = query::one<std::int64_t>(conn,
                                       "SELECT grants_role FROM invites WHERE code = ?1 AND (max_uses IS NULL OR "
                                       "uses < max_uses)\n"
                                       "                 AND (expires_at IS NULL OR expires_at > ?2)",
                                       query::int0, code, now);
  if (!role || !*role) return std::nullopt;
  return role_from_code(**role);
}

std::optional<std::string> invite_code_for_role(Db& db, MemberRole role, std::int64_t now) {
  auto conn = db.lock();
  // Takes the oldest live invite of the role, unlike the listings, which start with the newest.
  return query::or_else(
      query::one<std::string>(conn,
                              "SELECT code FROM invites WHERE grants_role = ?1 AND (max_uses IS NULL OR uses < "
                              "max_uses)\n"
                              "       AND (expires_at IS NULL OR expires_at > ?2) ORDER BY created_at LIMIT 1",
                              query::text0, role_code(role), now),
      "finding an invite of a role");
}

std::vector<InviteRow> live_invites(Db& db, const std::optional<std::string>& creator, std::int64_t now) {
  auto conn = db.lock();
  return live_invites(conn, creator, now);
}

std::vector<InviteRow> listed_invites(Db& db, std::int64_t now) {
  auto conn = db.lock();
  // COALESCE matters when no vanity code is stored: a comparison with NULL is never true, so the
  // list would otherwise come out empty.
  return query::or_else(
      query::all_or_nothing<InviteRow>(
          conn,
          "SELECT code, created_by, created_at, uses, max_uses, expires_at, grants_role, bot, listed FROM invites "
          "WHERE (max_uses IS NULL OR uses < max_uses) AND (expires_at IS NULL OR expires_at > ?1) "
          "AND listed = 1 AND grants_role = 0 AND bot = 0\n"
          "       AND code != COALESCE((SELECT value FROM meta WHERE key = 'vanity'), '')\n"
          "       ORDER BY created_at DESC LIMIT 1000",
          invite_from_row, now),
      "listing the listed invites");
}

std::optional<InviteRow> find_reusable_invite(Db& db, const ReuseQuery& q, std::int64_t now) {
  auto conn = db.lock();
  auto live = live_invites(conn, q.creator, now);
  if (live.empty()) return std::nullopt;
  // The cap comes before the conversion and the multiplication, so a huge request cannot overflow:
  // 3,600 s becomes 3,600,000 ms, and the largest result is 31,536,000,000.
  const std::int64_t asked = static_cast<std::int64_t>(std::min<std::uint64_t>(q.lifetime_s, 31'536'000)) * 1000;
  const auto vanity = meta_get(conn, key::vanity);
  for (InviteRow& invite : live) {
    if (invite.grants_role != MemberRole::member || invite.bot) continue;
    // Two absent caps count as equal, but an absent cap never matches a number.
    if (invite.max_uses != q.max_uses || invite.listed != q.listed) continue;
    // When an expiry is wanted, its presence is tested before lifetime_matches reads it, so the
    // order of the two tests matters. When none is wanted, an invite that has one is passed over.
    if (q.wants_expiry ? !invite.expires_at || !lifetime_matches(invite, asked, now) : invite.expires_at.has_value()) {
      continue;
    }
    if (vanity && invite.code == *vanity) continue;
    // The list runs from newest to oldest, so the first match is the newest. Moving it out is
    // fine, as the list ends with this call.
    return std::move(invite);
  }
  return std::nullopt;
}

Result<bool> delete_invite(Db& db, std::string_view code) {
  auto conn = db.lock();
  auto r = query::run(conn, "DELETE FROM invites WHERE code = ?1", code);
  if (!r) return fail(std::move(r).error());
  // False means that no invite had the code; a failed statement is an error instead.
  return *r > 0;
}

Result<std::int64_t> count_live_invites_by(Db& db, std::string_view creator, std::int64_t now) {
  auto conn = db.lock();
  // Unlike live_invites, this counts invites of every role and has no upper limit. A failure
  // reaches the caller as an error, not as a count of 0.
  return query::integer(conn,
                        "SELECT COUNT(*) FROM invites WHERE created_by = ?1 AND (max_uses IS NULL OR uses < max_uses)\n"
                        "                 AND (expires_at IS NULL OR expires_at > ?2)",
                        creator, now);
}

Status set_invite_listed(Db& db, std::string_view code, bool listed) {
  auto conn = db.lock();
  // Only the flag changes. listed_invites still leaves out an invite that is spent, expired, made
  // for a bot or has a role code other than 0.
  return done(query::run(conn, "UPDATE invites SET listed = ?2 WHERE code = ?1", code, listed));
}

}  // namespace qev::db
