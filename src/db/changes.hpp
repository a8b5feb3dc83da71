// MemberChangeLog: which member rows changed on the community's connection
// since the caller last asked, for a copy of the members kept in memory
// (the hub's member directory) that reads again only what changed.
//
// SQLite's update hook reports every row that a statement on this
// connection inserts, updates or deletes, whichever query made it; writes
// of other connections (a second process on the same file) show in the
// file's data version, and then every row counts as changed.
//
// The same hook also tells when the tables behind the server view change,
// so that a copy of it can be kept (hub/views.hpp).
//
// Thread safety: take() runs under the database lock, as the hook does.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qev::db {

class Db;
class Conn;

struct MemberChanges {
  // Read every member again: the first take, another connection wrote, or
  // too many rows changed to list.
  bool everything = false;
  // Row ids of `users` rows inserted, updated or deleted, oldest first (a
  // row may appear more than once).
  std::vector<std::int64_t> users;
  // Some member's roles changed (`member_roles`).
  bool member_roles = false;
};

class MemberChangeLog {
 public:
  // Starts following `db`'s connection. REQUIRES: `db` outlives the log;
  // one log per Db.
  explicit MemberChangeLog(Db& db);
  MemberChangeLog(const MemberChangeLog&) = delete;
  MemberChangeLog& operator=(const MemberChangeLog&) = delete;
  // Stops following (takes the database lock).
  ~MemberChangeLog();

  // What changed since the last take. REQUIRES: `conn` is the locked
  // connection of the Db this log follows.
  MemberChanges take(Conn& conn);

  // A number that moves whenever a row behind the server view may have
  // changed: a write on this connection to the settings, emojis, sounds,
  // GIFs, bug reports, submissions or channels; a rolled-back transaction;
  // another connection's commit. Reads no table. REQUIRES: as for take().
  std::uint64_t server_view_version(Conn& conn);

 private:
  struct State;
  Db& db_;
  std::unique_ptr<State> state_;
};

}  // namespace qev::db
