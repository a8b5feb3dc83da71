// Relations between members (`relations`): friend requests, friendships
// and blocks, as directed rows from a to b (see StoredRelation in codes.hpp).
// One pair may hold rows of several kinds at once.
//
// Thread safety: every operation takes the Db's lock for its whole run;
// relation_kinds runs on a lock its caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/codes.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"

namespace qev::db {

// Stores the row a -> b of `kind` with the time `now`; an existing row keeps
// its first time. Errors: SQLite's.
[[nodiscard]] Status add_relation(Db& db, std::string_view a, std::string_view b,
                                  StoredRelation kind, std::int64_t now);

// Deletes the rows of each kind between a and b, in both directions, in
// one transaction. Errors: SQLite's (then nothing changed).
[[nodiscard]] Status remove_relation(Db& db, std::string_view a, std::string_view b,
                                     std::span<const StoredRelation> kinds);

// Deletes a's block of b (a block of a by b stays). Errors: SQLite's.
[[nodiscard]] Status unblock(Db& db, std::string_view a, std::string_view b);

// The kinds of the rows from a to b, in the order SQLite gives them;
// unreadable rows are skipped, a failure gives none.
std::vector<std::int64_t> relation_kinds(Conn& conn, std::string_view a, std::string_view b);

// The relation of `other` to `me` as `me` sees it: blocked (me blocked
// other), else friend, else outgoing (me asked), else incoming (other
// asked), else none. A block by the other is not shown here.
std::optional<records::RelationKind> relation_between(Db& db, std::string_view me,
                                                      std::string_view other);

// Whether either member blocked the other. Errors: SQLite's, so that a
// failed read never lets a blocked member through.
[[nodiscard]] Result<bool> blocked_either(Db& db, std::string_view a, std::string_view b);

// The friend requests that a sent and that are still open.
// Errors: SQLite's (a count behind a limit never reads as 0).
[[nodiscard]] Result<std::int64_t> count_outgoing_requests(Db& db, std::string_view a);

// The member's relations, one per related member: everyone the member has a
// row towards and everyone who asked the member, each seen as
// relation_between says; members with no relation to show are left out.
// All read under one hold of the lock. Empty on failure.
std::vector<records::Relation> related_users(Db& db, std::string_view id);

}  // namespace qev::db
