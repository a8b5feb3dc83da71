// What end-to-end encrypted conversations need, kept without being read:
// each member's published message key (`message_keys`), the conversation
// keys members hand each other wrapped for their recipient (`key_shares`),
// the requests for keys nobody has handed over yet (`key_wants`), and the
// vouches members sign for each other (`vouches`).
//
// A member never needs a share of a key the member owns: the owner counts
// as holding it.
//
// Thread safety: every operation takes the Db's lock for its whole run;
// drop_channel_keys runs on a lock its caller holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/inbox.hpp"
#include "proto/sealed.hpp"

namespace qev::db {

// Publishes the member's message key, replacing the old one.
// Errors: SQLite's.
[[nodiscard]] Status set_message_key(Db& db, const sealed::MessageKey& key);

// The published key of each listed member who has one, by member id
// (`user` filled). Members without one, or whose read fails, are absent.
std::map<std::string, sealed::MessageKey> message_key(Db& db, std::span<const std::string> members);

// Stores the shares the giver hands over, in one transaction: each share of
// a key the giver does not own is skipped when its recipient already holds
// it from four givers other than the owner and this giver; each stored share
// removes its recipient's request for that key. Gives the shares stored, in
// the order given. Errors: SQLite's (then nothing is stored).
[[nodiscard]] Result<std::vector<sealed::NewShare>> give_key_share(
    Db& db, std::int64_t channel_id, std::string_view giver,
    std::span<const sealed::NewShare> shares, std::int64_t now);

// The shares of each listed key for the recipient, joined with each giver's
// published key: per key the owner's own share first, then the others from
// the oldest. A share whose giver has no published key is left out.
std::vector<sealed::KeyShare> key_shares_for(Db& db, std::int64_t channel_id,
                                             std::string_view recipient,
                                             std::span<const sealed::KeyRef> keys);

// Whether the member holds the key: true at once for its owner.
bool has_key_share(Db& db, std::int64_t channel_id, const sealed::KeyRef& key,
                   std::string_view member);

// The members holding a share of the key, each once: the owner first when
// the owner holds one, then by each one's earliest share. Empty on failure.
std::vector<std::string> key_share_recipients(Db& db, std::int64_t channel_id,
                                              const sealed::KeyRef& key);

// One member's open request for a key.
struct KeyWant {
  std::int64_t channel_id = 0;
  std::string user{};  // who asked
  sealed::KeyRef key{};
  bool operator==(const KeyWant&) const = default;
};

// The requests of other members for keys that `member` holds a share of,
// oldest first, at most `limit`. Empty on failure.
std::vector<KeyWant> answerable_key_wants(Db& db, std::string_view member, std::int64_t limit);

// The most open requests one member may have.
inline constexpr std::int64_t kMaxKeyWants = 5000;

// Records the member's requests for `keys` (a repeat keeps its first time),
// unless the member already has kMaxKeyWants open requests: then nothing is
// recorded and the call succeeds. The count and the inserts run under one
// hold of the lock. Errors: SQLite's (requests inserted before a failing
// one stay).
[[nodiscard]] Status want_key(Db& db, std::int64_t channel_id, std::string_view member,
                              std::span<const sealed::KeyRef> keys, std::int64_t now);

// Removes the member's requests in that conversation. Errors: SQLite's.
[[nodiscard]] Status clear_key_wants(Db& db, std::int64_t channel_id, std::string_view member);

// Deletes a conversation's key shares, then its key requests, on the
// caller's locked connection. Errors: SQLite's (the first ends it).
[[nodiscard]] Status drop_channel_keys(Conn& conn, std::int64_t channel_id);

// Replaces every vouch of `voucher` with `vouches` (each stored as by
// `voucher`, whatever its own `by`; a later vouch for the same member
// replaces an earlier one), in one transaction. Errors: SQLite's (then
// nothing changed).
[[nodiscard]] Status replace_vouches(Db& db, std::string_view voucher,
                                     std::span<const records::Vouch> vouches, std::int64_t now);

// One stored vouch: the signature text decoded from unpadded base64url
// (surrounding white space ignored); none when it does not decode.
std::optional<records::Vouch> decode_vouch(std::string_view by, std::string_view for_,
                                           std::string_view sig_text);

// The vouches of each voucher in turn, each one's newest first, at most
// `limit` in all. A vouch whose stored signature does not decode is left
// out and does not count.
std::vector<records::Vouch> vouches_by(Db& db, std::span<const std::string> vouchers,
                                       std::int64_t limit);

// The vouches for the member, newest first, at most `limit`.
std::vector<records::Vouch> vouches_for(Db& db, std::string_view member, std::int64_t limit);

}  // namespace qev::db
