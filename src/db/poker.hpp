// The poker records: one stored::Record per player (members and the
// casino's bots alike) as JSON in `poker_records`, beside the chips the
// player holds at tables (`held`).
//
// A record that cannot be read is never replaced by a fresh one: reading
// one player gives an error for it, the list leaves it out, and nothing here
// saves over it. Every record read passes the Db's record upgrade (the move
// onto the current XP curve) before anyone sees it.
//
// Thread safety: every operation takes the Db's lock for its own statements
// only; JSON is read and written outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/stored/record.hpp"

namespace qev::db {

// The record of a player who has none yet: 100,000 chips, the rating
// 1000.0 / 1000.0, on the current XP curve (2), everything else empty.
stored::Record fresh_poker_record();

// Records read from the database pass Db::record_upgrade (db.hpp): the
// progress rules' move onto the current XP curve, which the server sets once
// after opening the database, before anything reads a record.

struct PlayerRecord {
  stored::Record record{};
  std::uint64_t held = 0;  // chips at tables; a stored value below 0 reads as 0
};

// The player's record: the fresh record with held 0 when the player has no
// row. Errors: the query's failure, or a stored record that does not read
// ("the poker record of <uid> does not read: ...") — never a fresh record
// in its place, so that no caller saves one over it.
[[nodiscard]] Result<PlayerRecord> poker_record(Db& db, std::string_view uid);
// The same on a connection its caller holds (inside the caller's
// transaction), with the two failures apart: the outer error is the
// statement's (the transaction's concern), the inner one a stored text that
// does not read (this record's alone).
[[nodiscard]] Result<Result<PlayerRecord>> poker_record(Conn& conn, std::string_view uid);

struct PokerRow {
  std::string uid{};
  stored::Record record{};
  std::uint64_t held = 0;
};

// Every readable record, in the order SQLite gives them; a row that cannot
// be read is left out (and logged). Errors: SQLite's.
[[nodiscard]] Result<std::vector<PokerRow>> all_poker_records(Db& db);

// Stores the player's record and held chips (insert or replace).
// Errors: a record that cannot be written as JSON (a rating that is not a
// finite number), then nothing is stored; SQLite's.
[[nodiscard]] Status save_poker_record(Db& db, std::string_view uid, const stored::Record& record,
                                       std::uint64_t held);
// The same on a connection its caller holds (inside the caller's
// transaction).
[[nodiscard]] Status save_poker_record(Conn& conn, std::string_view uid, const stored::Record& record,
                                       std::uint64_t held);

// Gives every player's held chips back: adds held to chips (saturating)
// and saves with held 0. A save that fails is passed over and keeps its
// held chips for the next start. Gives how many were saved.
std::size_t refund_held_chips(Db& db);

}  // namespace qev::db
