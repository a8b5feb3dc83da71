/*
 * Stores and reads published message keys, wrapped key shares, open key requests and vouches. A
 * request enters through want_key, is found by answerable_key_wants for a member who holds that
 * key, and goes away once give_key_share stores a share for the asker. Shares are read back joined
 * with their giver's published key, so they show up only after set_message_key has run for that
 * giver. Vouch signatures are bytes in memory and base64url text in the table: replace_vouches
 * encodes them and decode_vouch turns them back.
 */
#include "db/keys.hpp"

#include "db/query.hpp"
#include "proto/encoding.hpp"
#include "proto/unicode.hpp"

namespace qev::db {

namespace {

using sealed::KeyRef;
using sealed::KeyShare;
using sealed::MessageKey;
using sealed::NewShare;

// A key may reach one recipient from its owner and from at most this many
// other givers.
constexpr std::int64_t kOtherGivers = 4;

using query::done;

// Reads (member, sig) rows into vouches, the other side being `fixed`.
// Gives how many it added.
std::int64_t read_vouches(Conn& conn, std::string_view sql, std::string_view fixed, bool fixed_is_voucher,
                          std::int64_t limit, std::vector<records::Vouch>& out) {
  std::int64_t added = 0;
  (void)query::each(
      conn, sql,
      [&](Row& r) {
        const std::string other = r.text(0);
        const std::string sig = r.text(1);
        if (!r.ok()) return;
        // The fixed side is the voucher or the vouched-for member depending on the query, while
        // the row always supplies the other side first and the signature second.
        auto vouch = fixed_is_voucher ? decode_vouch(fixed, other, sig) : decode_vouch(other, fixed, sig);
        // A signature that does not decode is passed over before the count, so it uses up none of
        // the caller's overall limit.
        if (!vouch) return;
        out.push_back(std::move(*vouch));
        ++added;
      },
      fixed, limit);
  // The walk's own error is dropped: after a failure midway, the vouches already added stay in
  // `out` and are counted here.
  return added;
}

}  // namespace

// Trims, decodes and copies both ids. None means only that the text is not base64url; a value says
// nothing about whether the signature matches a key.
std::optional<records::Vouch> decode_vouch(std::string_view by, std::string_view for_, std::string_view sig_text) {
  auto bytes = encoding::base64url_decode(unicode::trim(sig_text));
  if (!bytes) return std::nullopt;
  return records::Vouch{std::string(by), std::string(for_), std::move(*bytes)};
}

Status set_message_key(Db& db, const MessageKey& key) {
  auto conn = db.lock();
  // Key and signature are replaced by one statement, so a reader never meets a new key beside the
  // old signature.
  return done(query::run(conn, "INSERT OR REPLACE INTO message_keys(user_id, key, sig) VALUES (?1, ?2, ?3)", key.user,
                         key.key, key.sig));
}

std::map<std::string, MessageKey> message_key(Db& db, std::span<const std::string> members) {
  auto conn = db.lock();
  std::map<std::string, MessageKey> out;
  for (const std::string& member : members) {
    auto key = query::one<MessageKey>(
        conn, "SELECT key, sig FROM message_keys WHERE user_id = ?1",
        [&](Row& r) {
          MessageKey k{member, r.text(0), r.text(1)};
          return query::checked(r, std::move(k));
        },
        member);
    // The outer test is for a read that worked, the inner one for a row that exists. A member
    // listed twice simply overwrites the same entry.
    if (key && *key) out.insert_or_assign(member, std::move(**key));
  }
  return out;
}

// Works through the shares in order inside one transaction: test the cap, store the share, drop
// the matching request. Any error returns before the commit and takes back the shares stored
// earlier in the call.
Result<std::vector<NewShare>> give_key_share(Db& db, std::int64_t channel_id, std::string_view giver,
                                             std::span<const NewShare> shares, std::int64_t now) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  std::vector<NewShare> stored;
  for (const NewShare& share : shares) {
    // The owner's own shares skip the cap, so other givers can never crowd out the share that
    // comes from the key's owner.
    if (share.key.owner != giver) {
      // The giver's own earlier share is not counted: giving again is fine.
      auto others = query::integer(conn,
                                   "SELECT COUNT(*) FROM key_shares WHERE channel_id = ?1 AND owner = ?2 AND "
                                   "key_id = ?3 AND recipient = ?4 AND giver != owner AND giver != ?5",
                                   channel_id, share.key.owner, share.key.id, share.to, giver);
      if (!others) return fail(std::move(others).error());
      // With four other givers stored, a fifth giver counts 4 and is skipped; one of those four
      // giving again counts 3 and passes. Skipping also passes over the DELETE below, so a request
      // still open for this key stays open.
      if (*others >= kOtherGivers) continue;
    }
    if (auto r = query::run(conn,
                            "INSERT OR REPLACE INTO key_shares(channel_id, owner, key_id, recipient, giver, nonce, ct, "
                            "at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                            channel_id, share.key.owner, share.key.id, share.to, giver, share.nonce, share.ct, now);
        !r) {
      return fail(std::move(r).error());
    }
    // Share and request change in the same transaction, so a request cannot vanish without its
    // share being stored.
    if (auto r = query::run(conn,
                            "DELETE FROM key_wants WHERE channel_id = ?1 AND owner = ?2 AND key_id = ?3 AND "
                            "user_id = ?4",
                            channel_id, share.key.owner, share.key.id, share.to);
        !r) {
      return fail(std::move(r).error());
    }
    stored.push_back(share);
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  return stored;
}

// Runs one query per key, so the result follows the order of `keys`. In the ORDER BY, `s.giver !=
// s.owner` is 0 for the owner's share and 1 for the others, which puts the owner first; `s.at`
// then orders the rest.
std::vector<KeyShare> key_shares_for(Db& db, std::int64_t channel_id, std::string_view recipient,
                                     std::span<const KeyRef> keys) {
  auto conn = db.lock();
  std::vector<KeyShare> out;
  for (const KeyRef& key : keys) {
    (void)query::each(
        conn,
        "SELECT s.giver, s.nonce, s.ct, m.key, m.sig FROM key_shares s JOIN message_keys m ON m.user_id = s.giver\n"
        "                 WHERE s.channel_id = ?1 AND s.owner = ?2 AND s.key_id = ?3 AND s.recipient = ?4 "
        "ORDER BY s.giver != s.owner, s.at",
        [&](Row& r) {
          KeyShare share;
          share.key = key;
          share.from.user = r.text(0);
          share.nonce = r.text(1);
          share.ct = r.text(2);
          share.from.key = r.text(3);
          share.from.sig = r.text(4);
          // Tested after all five columns were read, so a share with one unreadable field is
          // dropped whole instead of going out half filled.
          if (r.ok()) out.push_back(std::move(share));
        },
        channel_id, key.owner, key.id, recipient);
  }
  return out;
}

bool has_key_share(Db& db, std::int64_t channel_id, const KeyRef& key, std::string_view member) {
  // Answered before taking the lock and without looking for a row: an owner may well have no share
  // stored for itself.
  if (key.owner == member) return true;
  auto conn = db.lock();
  auto found = query::one<std::int64_t>(
      conn, "SELECT 1 FROM key_shares WHERE channel_id = ?1 AND owner = ?2 AND key_id = ?3 AND recipient = ?4",
      query::int0, channel_id, key.owner, key.id, member);
  // A failed read gives false too, so callers cannot tell it from a key the member does not hold.
  return found && found->has_value();
}

// One recipient can hold the same key from several givers. GROUP BY folds those rows into one, and
// MIN(at) places it by the earliest: shares at 100, 200 and 300 list the recipient once, at 100.
std::vector<std::string> key_share_recipients(Db& db, std::int64_t channel_id, const KeyRef& key) {
  auto conn = db.lock();
  return query::or_else(query::all<std::string>(conn,
                                                "SELECT recipient FROM key_shares WHERE channel_id = ?1 AND owner = "
                                                "?2 AND key_id = ?3\n"
                                                "       GROUP BY recipient ORDER BY recipient != ?2, MIN(at)",
                                                query::text0, channel_id, key.owner, key.id),
                        "listing a key's holders");
}

// EXISTS yields each request once however many givers handed `member` that key; a plain join would
// repeat it for each of them and use up the limit.
std::vector<KeyWant> answerable_key_wants(Db& db, std::string_view member, std::int64_t limit) {
  auto conn = db.lock();
  return query::or_else(
      query::all<KeyWant>(
          conn,
          "SELECT w.channel_id, w.user_id, w.owner, w.key_id FROM key_wants w\n"
          "       WHERE w.user_id != ?1 AND EXISTS (SELECT 1 FROM key_shares s WHERE s.channel_id = w.channel_id\n"
          "       AND s.owner = w.owner AND s.key_id = w.key_id AND s.recipient = ?1)\n"
          "       ORDER BY w.at LIMIT ?2",
          [](Row& r) {
            KeyWant w{r.int64(0), r.text(1), KeyRef{r.text(2), r.text(3)}};
            return query::checked(r, std::move(w));
          },
          member, limit),
      "listing answerable key requests");
}

Status want_key(Db& db, std::int64_t channel_id, std::string_view member, std::span<const KeyRef> keys,
                std::int64_t now) {
  auto conn = db.lock();
  // The cap is tested under the same hold as the inserts, so two calls of
  // one member cannot both pass it on the same count.
  auto open = query::integer(conn, "SELECT COUNT(*) FROM key_wants WHERE user_id = ?1", member);
  if (!open) return fail(std::move(open).error());
  // Both cases end as success before a transaction is opened. A caller that must know whether its
  // requests were recorded cannot learn it from the status.
  if (*open >= kMaxKeyWants || keys.empty()) return {};
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  for (const KeyRef& key : keys) {
    // OR IGNORE keeps the stored time of a repeated request, so asking again does not move it back
    // in the oldest-first order of answerable_key_wants.
    if (auto r = query::run(conn,
                            "INSERT OR IGNORE INTO key_wants(channel_id, owner, key_id, user_id, at) VALUES (?1, ?2, "
                            "?3, ?4, ?5)",
                            channel_id, key.owner, key.id, member, now);
        !r) {
      // Returning without the commit rolls back the requests already inserted by this call.
      return fail(std::move(r).error());
    }
  }
  return tx->commit();
}

Status clear_key_wants(Db& db, std::int64_t channel_id, std::string_view member) {
  auto conn = db.lock();
  return done(query::run(conn, "DELETE FROM key_wants WHERE channel_id = ?1 AND user_id = ?2", channel_id, member));
}

// Opens no transaction of its own: when the second delete fails, the first has already run, and
// only a transaction held by the caller can undo it.
Status drop_channel_keys(Conn& conn, std::int64_t channel_id) {
  if (auto r = query::run(conn, "DELETE FROM key_shares WHERE channel_id = ?1", channel_id); !r) {
    return fail(std::move(r).error());
  }
  return done(query::run(conn, "DELETE FROM key_wants WHERE channel_id = ?1", channel_id));
}

Status replace_vouches(Db& db, std::string_view voucher, std::span<const records::Vouch> vouches, std::int64_t now) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  // Clearing first makes vouches absent from the new list disappear; an empty list withdraws them
  // all.
  if (auto r = query::run(conn, "DELETE FROM vouches WHERE by = ?1", voucher); !r) return fail(std::move(r).error());
  for (const records::Vouch& v : vouches) {
    // Every row of one call gets the same `now`, so sorting by time leaves the order among them
    // open.
    if (auto r = query::run(conn, "INSERT OR REPLACE INTO vouches(by, for_uid, sig, at) VALUES (?1, ?2, ?3, ?4)",
                            voucher, v.for_, encoding::base64url_encode(v.sig), now);
        !r) {
      return fail(std::move(r).error());
    }
  }
  return tx->commit();
}

std::vector<records::Vouch> vouches_by(Db& db, std::span<const std::string> vouchers, std::int64_t limit) {
  auto conn = db.lock();
  std::vector<records::Vouch> out;
  std::int64_t collected = 0;
  for (const std::string& voucher : vouchers) {
    // Keeps the LIMIT passed below at 1 or more. This matters because SQLite takes a negative
    // LIMIT as no limit at all.
    if (collected >= limit) break;
    // Each voucher gets only what is left: with a limit of 100 and 60 collected, the next query
    // asks for at most 40.
    collected += read_vouches(conn, "SELECT for_uid, sig FROM vouches WHERE by = ?1 ORDER BY at DESC LIMIT ?2",
                              voucher, true, limit - collected, out);
  }
  return out;
}

std::vector<records::Vouch> vouches_for(Db& db, std::string_view member, std::int64_t limit) {
  auto conn = db.lock();
  std::vector<records::Vouch> out;
  read_vouches(conn, "SELECT by, sig FROM vouches WHERE for_uid = ?1 ORDER BY at DESC LIMIT ?2", member, false, limit,
               out);
  return out;
}

}  // namespace qev::db
