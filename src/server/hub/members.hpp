// MemberDirectory: the community's members as `ready` and `member_upserted`
// show them, kept in memory. It is read from the database once and then
// brought up to date before use from the database's change log (only the
// rows that changed are read again, or everything after another process
// wrote). Each member's JSON is made once, in the pieces around its three
// presence flags, so the member list of a login's `ready` is put together
// by copying bytes: no database read, no encoding per member, and no hub
// lock held while it is built.
//
// Readers take a snapshot, an immutable view that stays valid while they
// hold it; a refresh makes a new one and shares the entries that did not
// change.
//
// Thread safety: refresh() may block on the database lock, so it is called
// with no hub lock held; snapshot() takes the directory's own short lock,
// which may be taken inside the hub state lock and under which no other
// lock is taken. A snapshot may be read from any thread without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/mutex.hpp"
#include "db/changes.hpp"
#include "proto/records/community.hpp"
#include "server/hub/online.hpp"

namespace qev::db {
struct MemberRow;
}  // namespace qev::db

namespace qev::db {
class Db;
}

namespace qev::hub {

// One member with its JSON in pieces: head + online + middle + idle + bot +
// dnd + "}" is json::to_json of the member with that presence.
struct DirectoryEntry {
  std::int64_t rowid = 0;
  bool banned = false;
  records::MemberInfo info;  // roles included; presence flags false
  std::string head;    // up to and with "online":
  std::string middle;  // from ,"joined_at" to before "idle"
  bool bot = false;

  explicit DirectoryEntry(std::int64_t rowid, bool banned, records::MemberInfo info);
  // The member's view with `presence` (nullptr: offline).
  records::MemberInfo view(const Presence* presence) const;
  std::size_t json_size(const Presence* presence) const;
  void append_json(std::string& out, const Presence* presence) const;
};

class MemberSnapshot {
 public:
  // The member, presence flags false; none when there is no such member or
  // it is banned.
  const DirectoryEntry* find(std::string_view user) const;
  // The member's row, banned or not; none when there is no such row.
  const DirectoryEntry* find_row(std::string_view user) const;

  // `ready`'s "members": every member not banned, in join order, with its
  // presence from `online`, as one JSON array. While the array is longer
  // than `budget` bytes, the first half (rounded up) of the offline members
  // other than `self` that remain are left out, pass after pass, until it
  // fits or no such member is left. Appended to `out`, whose capacity is
  // grown once for the array and `then` more bytes the caller appends
  // after it, so a frame is built around the list without copying it.
  void append_ready_members(std::string& out, const OnlineLookup& online, std::string_view self,
                            std::size_t budget, std::size_t then = 0) const;
  std::string ready_members(const OnlineLookup& online, std::string_view self, std::size_t budget) const {
    std::string out;
    append_ready_members(out, online, self, budget);
    return out;
  }

  // Members not banned.
  std::size_t size() const { return members_; }

 private:
  friend class MemberDirectory;
  using Entry = std::shared_ptr<const DirectoryEntry>;
  using Index = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;
  using RowIndex = std::unordered_map<std::int64_t, std::size_t>;
  // Every login rewrites its member's row (the last-seen time): the entries
  // are kept in chunks of kChunk, every one full but the last, so that such
  // a refresh copies one chunk and the chunks' pointers, not every entry.
  static constexpr std::size_t kChunk = 64;
  using Chunk = std::vector<Entry>;

  const Entry& entry(std::size_t i) const { return (*chunks_[i / kChunk])[i % kChunk]; }
  std::vector<Entry> flatten() const;
  void set_entries(std::vector<Entry> entries);
  void replace(std::size_t i, Entry e);

  // Every row, banned ones too, ordered by join time and then row id.
  std::vector<std::shared_ptr<const Chunk>> chunks_;
  std::size_t rows_ = 0;
  std::shared_ptr<const Index> index_;           // member id -> position
  std::shared_ptr<const RowIndex> row_index_;    // row id -> position
  std::size_t members_ = 0;
};

class MemberDirectory {
 public:
  // Follows `db`'s member tables from now on. REQUIRES: `db` outlives the
  // directory.
  explicit MemberDirectory(db::Db& db);
  MemberDirectory(const MemberDirectory&) = delete;
  MemberDirectory& operator=(const MemberDirectory&) = delete;

  // Reads what changed since the last refresh (everything, the first
  // time). A read that fails leaves the directory as it was and is made
  // whole on the next refresh. Never fails.
  void refresh();

  // The current snapshot: empty until the first refresh.
  std::shared_ptr<const MemberSnapshot> snapshot() const;

  // db::MemberChangeLog::server_view_version, under the database lock: the
  // directory owns the connection's change hook.
  std::uint64_t server_view_version();

 private:
  // The steps of a refresh (members.cpp): the reads under the database
  // lock, then the next snapshot made from them.
  struct Reads;
  enum class ReadOutcome : std::uint8_t { read, nothing, failed };
  ReadOutcome read(Reads& reads, bool everything);
  static bool replace_in_chunk(MemberSnapshot& next, std::int64_t id, std::optional<db::MemberRow>& row,
                               const Reads& reads);
  static void place_in_list(const MemberSnapshot& next, std::vector<MemberSnapshot::Entry>& entries,
                            std::int64_t id, std::optional<db::MemberRow>& row, const Reads& reads, bool& reordered);
  static bool apply_changes(MemberSnapshot& next, std::optional<std::vector<MemberSnapshot::Entry>>& flat,
                            Reads& reads);
  static void settle(MemberSnapshot& next, std::optional<std::vector<MemberSnapshot::Entry>>& flat, bool reordered);

  db::Db& db_;
  db::MemberChangeLog log_;
  // Serialises refreshes, so that an older read never lands after a newer
  // one; taken before the database lock.
  Mutex refresh_mutex_{LockRank::member_refresh};
  bool stale_ QEV_GUARDED_BY(refresh_mutex_) = true;  // read everything next time

  mutable Mutex mutex_{LockRank::member_snapshot};
  std::shared_ptr<const MemberSnapshot> current_ QEV_GUARDED_BY(mutex_);
};

}  // namespace qev::hub
