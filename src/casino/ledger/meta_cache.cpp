/*
 * Answers reads of meta values from one map and collects the values still to be written in a
 * second, which flush empties into the database. A value written behind goes into both maps, so
 * readers see it before it is stored. kept and put_back copy and restore a key's entries in both,
 * which lets a failed commit be undone.
 */
#include "casino/ledger/meta_cache.hpp"

#include <array>

#include "db/db.hpp"
#include "db/settings.hpp"

namespace qev::casino::ledger {

namespace {

// The keys written behind, by their first characters.
constexpr std::array<std::string_view, 7> kBehind = {
    "casino_hours:", "casino_days:", "casino_all:", "casino_big:", "casino_lucky:", "casino_wins", "poker_rake:"};

}  // namespace

bool MetaCache::written_behind(std::string_view key) {
  for (std::string_view prefix : kBehind) {
    // A prefix ending in a colon covers every key that starts with it, while casino_wins must
    // match whole: "poker_rake:5" is written behind, "casino_wins2" is not.
    if (key.starts_with(prefix)) return prefix.back() == ':' || key.size() == prefix.size();
  }
  return false;
}

const std::optional<std::string>* MetaCache::find(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

// Leaves dirty_ alone, so it suits keys that find does not know; on a key still waiting to be
// written it would hide the newer value from readers.
void MetaCache::known(std::string_view key, std::optional<std::string> value) {
  values_.insert_or_assign(std::string(key), std::move(value));
}

void MetaCache::stored(std::string_view key, std::string value) {
  // A value stored now supersedes one waiting to be written.
  if (auto it = dirty_.find(key); it != dirty_.end()) dirty_.erase(it);
  values_.insert_or_assign(std::string(key), std::optional<std::string>(std::move(value)));
}

void MetaCache::behind(std::string_view key, std::string value) {
  values_.insert_or_assign(std::string(key), std::optional<std::string>(value));
  // A later value replaces the waiting one, so a key changed many times between flushes is written
  // once.
  dirty_.insert_or_assign(std::string(key), std::move(value));
}

MetaCache::Kept MetaCache::kept(std::string_view key) const {
  Kept kept;
  // A value known to be missing becomes a filled outer optional around an empty one, distinct from
  // a key with no entry.
  if (auto it = values_.find(key); it != values_.end()) kept.value = it->second;
  if (auto it = dirty_.find(key); it != dirty_.end()) kept.dirty = it->second;
  return kept;
}

void MetaCache::put_back(std::string_view key, Kept kept) {
  // An unknown key loses its entry, so the next find sends the reader back to the database.
  if (kept.value) values_.insert_or_assign(std::string(key), std::move(*kept.value));
  else if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
  if (kept.dirty) dirty_.insert_or_assign(std::string(key), std::move(*kept.dirty));
  else if (auto it = dirty_.find(key); it != dirty_.end()) dirty_.erase(it);
}

Status MetaCache::flush(db::Db& db) {
  if (dirty_.empty()) return {};
  // Locking comes before the loop reads dirty_: a group open on this thread ends first, and if its
  // COMMIT fails, its undo steps may change the entries.
  auto conn = db.lock();
  // What a failed rollback left open was never committed.
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  for (const auto& [key, value] : dirty_) {
    if (auto s = db::meta_set(conn, key, value); !s) return s;
  }
  if (auto s = tx->commit(); !s) return s;
  // Cleared only after the commit; the early returns above leave every value waiting for the next
  // flush.
  dirty_.clear();
  return {};
}

}  // namespace qev::casino::ledger
