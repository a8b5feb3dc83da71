// MetaCache: the casino's `meta` values as it last read or wrote them, and
// the books it writes behind. The casino is the only writer of its values,
// so what it read once it knows until it changes it. The values that every
// round changes and that carry no chips (the statistics, the top lists and
// the feed of wins, the day's rake) are written behind: a round's transaction
// hands them here when it commits (as it lands, in a group of operations,
// which puts the values back should its commit fail: kept/put_back), and
// flush() stores them all in one transaction of their own, which the tick
// runs. So a round stores one
// database page (its player's record) instead of two, and a value that did
// not land is written again at the next flush; a crash loses at most what
// the last flush had not stored, the increments a failed write loses.
//
// Every value that moves a member's chips or records who is owed them is
// written in the transaction that moves them: the records, the at-risk map,
// owed prizes, the dragons, the Friday pool, the jackpot and every prize
// pool, whether it grew or paid out, so that a crash cannot lose a stake's
// share of a pool.
//
// Thread safety: belongs to the casino's state, on its executor.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace qev::db {
class Db;
}

namespace qev::casino::ledger {

class MetaCache {
 public:
  // Whether writes of `key` are written behind.
  static bool written_behind(std::string_view key);

  // The value as known: none when unknown (read the database); an empty
  // optional inside when known to be missing.
  const std::optional<std::string>* find(std::string_view key) const;
  // A value read from the database.
  void known(std::string_view key, std::optional<std::string> value);
  // A value stored by a committed transaction.
  void stored(std::string_view key, std::string value);
  // A value to store at the next flush.
  void behind(std::string_view key, std::string value);

  // What the cache holds for one key, to be put back as it was.
  struct Kept {
    std::optional<std::optional<std::string>> value;  // none: unknown
    std::optional<std::string> dirty;                 // none: not waiting to be written
  };
  Kept kept(std::string_view key) const;
  void put_back(std::string_view key, Kept kept);

  bool dirty() const { return !dirty_.empty(); }
  // Stores every value written behind in one transaction. Errors: the
  // transaction's; then the values stay to be written next time.
  [[nodiscard]] Status flush(db::Db& db);

 private:
  std::map<std::string, std::optional<std::string>, std::less<>> values_;
  std::map<std::string, std::string, std::less<>> dirty_;  // key -> value to store
};

}  // namespace qev::casino::ledger
