// RecordCache: the players' records as the database holds them, so that a
// round does not read and parse its player's record again. The casino is
// the only writer of the records while it runs, and it writes them only
// through its transactions (txn.hpp), which keep the cache as the database
// is:
// - a transaction that first asks for a record takes a copy from the cache
//   (or reads it from the database when the cache has none) and works on
//   its copy;
// - once it has committed, the records it saved are copied back with the
//   held chips they were stored with, and the ones it read are kept; one
//   that lands in the casino's group of operations (group.hpp) copies them
//   back as it lands, for the group's later transactions, and the group
//   forgets them again should its commit fail;
// - when it does not commit (a refusal, a failed write, a failed commit),
//   the cache is as it was, but for the records it changed, which are
//   forgotten: the next transaction reads them from the database, whatever
//   a failed commit left there.
// So a crash or a failed write never leaves a cached value that the
// database does not hold, a change made to a copy and not saved never
// reaches the cache, and every acknowledged change is in the database
// before its answer leaves, as without the cache.
//
// trim() drops the records used longest ago once there are more than the
// capacity; the tick runs it.
//
// Thread safety: belongs to the casino's state, on its executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "proto/stored/record.hpp"

namespace qev::casino::ledger {

// A player's record as a transaction or the cache holds it.
struct HeldRecord {
  stored::Record record{};
  std::uint64_t held = 0;   // the held chips stored with it
  bool changed = false;     // the transaction saves it at commit
  std::uint64_t saved_held = 0;  // what the commit stored as held
  std::uint64_t used = 0;   // the cache's stamp of its last use
};
using HeldRecords = std::map<std::string, HeldRecord, std::less<>>;

class RecordCache {
 public:
  // About 3 KB each for a regular's record.
  static constexpr std::size_t kCapacity = 4'096;

  explicit RecordCache(std::size_t capacity = kCapacity) : capacity_(capacity) {}

  // Copies the player's record, if cached, into `into`. True when it did.
  bool copy(std::string_view uid, HeldRecords& into);
  // The player's record and held chips as just stored.
  void stored(std::string_view uid, const stored::Record& record, std::uint64_t held);
  // What the database holds for the player is unknown: read it again.
  void forget(std::string_view uid);
  // Forgets every record: what the database holds is read again.
  void clear() { records_.clear(); }

  // Drops the records used longest ago while there are more than the
  // capacity, down to three quarters of it.
  void trim();

  std::size_t size() const { return records_.size(); }
  // The cached record of the player, if any (for checks).
  const HeldRecord* find(std::string_view uid) const;
  const HeldRecords& all() const { return records_; }

 private:
  std::size_t capacity_;
  std::uint64_t clock_ = 0;
  HeldRecords records_;
};

}  // namespace qev::casino::ledger
