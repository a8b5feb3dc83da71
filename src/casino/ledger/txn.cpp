/*
 * Runs one operation's reads and writes on a connection of its own or on the group's, and keeps
 * working copies until the commit. Both commits go through write_then, which runs the queued
 * steps, saves records, then meta values, then ends the transaction or savepoint. Only after that
 * do the caches receive the values. A failure at any of these points leads to roll_back, which
 * restores caches and memory.
 */
#include "casino/ledger/txn.hpp"

#include <utility>

#include "casino/ledger/group.hpp"
#include "casino/ledger/meta_cache.hpp"
#include "db/db.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"

namespace qev::casino::ledger {

// Joins the group when it takes operations, otherwise locks the database and begins a transaction.
// A failure is kept in failure_ instead of thrown, and shows in ok() and at the commit.
Txn::Txn(db::Db& db, const HeldOf& held_of, MetaCache* cache, RecordCache* records, Group* group)
    : held_of_(held_of), cache_(cache), record_cache_(records) {
  if (group != nullptr && group->taking_operations()) {
    auto joined = group->join();
    if (joined) {
      group_ = group;
      conn_ = *joined;
      return;
    }
    failure_ = std::move(joined).error();
    // Poisoned, it writes nothing; its reads of the connection still find
    // one, the group's when it is open.
    if (group->open()) {
      conn_ = group->conn_.get();
      return;
    }
  }
  own_conn_.reset(new db::Conn(db.lock()));
  conn_ = own_conn_.get();
  // After a failed join with no open group, the Txn holds a connection for conn() but begins no
  // transaction.
  if (failure_) return;
  // A transaction left open means an earlier rollback failed; what it held
  // was never committed, so it goes now rather than blocking every later
  // operation.
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  auto begun = db::Transaction::begin(*conn_);
  if (!begun) {
    failure_ = std::move(begun).error();
    return;
  }
  tx_ = std::make_unique<db::Transaction>(std::move(*begun));
}

Txn::~Txn() {
  if (!done_) roll_back();
}

void Txn::give_back(bool committed) {
  if (record_cache_ == nullptr) return;
  for (const auto& [uid, held] : records_) {
    // An unchanged record entered the cache when it was read, so it needs nothing here.
    if (!held.changed) continue;
    if (committed) record_cache_->stored(uid, held.record, held.held);
    else record_cache_->forget(uid);
  }
}

void Txn::roll_back() {
  done_ = true;
  // The transaction goes before the connection it runs on, and the lock is freed only once the
  // rollback is done.
  tx_.reset();        // rolls back
  own_conn_.reset();  // releases the lock
  // What was changed is read from the database again.
  give_back(false);
  // Newest first, so the oldest value wins: a field kept at 5, set to 6, kept again and set to 7
  // goes back to 6, then to 5.
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
  undo_.clear();
  before_.clear();
  after_.clear();
  // The savepoint last: should the group be lost with it, the group's older
  // steps run after this Txn's.
  if (group_ != nullptr) {
    group_->roll_back(failure_.value_or(Error("a casino transaction was dropped before its commit")));
  }
}

Result<stored::Record*> Txn::record(std::string_view uid) {
  // Looked up before the failure and done checks, so a copy already held can be read after the
  // transaction has ended or failed.
  if (auto it = records_.find(uid); it != records_.end()) return &it->second.record;
  if (failure_) return fail(*failure_);
  if (done_) return fail(Error("a record was asked for after its transaction ended"));
  if (record_cache_ != nullptr && record_cache_->copy(uid, records_)) return &records_.find(uid)->second.record;
  auto read = db::poker_record(*conn_, uid);
  if (!read) {
    poison(read.error());
    return fail(std::move(read).error());
  }
  // A text that does not read concerns this record alone.
  if (!*read) return fail(std::move(*read).error());
  auto [it, _] = records_.emplace(std::string(uid), HeldRecord{std::move((*read)->record), (*read)->held});
  // Cached at once, before the caller can change the copy, so the cache gets what the database
  // holds.
  if (record_cache_ != nullptr) record_cache_->stored(uid, it->second.record, it->second.held);
  return &it->second.record;
}

std::uint64_t Txn::stored_held(std::string_view uid) const {
  auto it = records_.find(uid);
  return it == records_.end() ? 0 : it->second.held;
}

void Txn::changed(std::string_view uid) {
  if (auto it = records_.find(uid); it != records_.end()) it->second.changed = true;
}

std::optional<std::string> Txn::meta(std::string_view key) {
  // The transaction's own write comes first, then what it read itself, then the cache. An older
  // value must not hide a newer write.
  if (auto it = written_.find(key); it != written_.end()) return it->second.text;
  if (auto it = read_.find(key); it != read_.end()) return it->second;
  if (cache_) {
    if (const auto* known = cache_->find(key)) return *known;
  }
  if (failure_) return std::nullopt;
  auto value = db::meta_read(*conn_, key);
  if (!value) {
    poison(std::move(value).error());
    return std::nullopt;
  }
  // What was read stands whether or not this transaction lands.
  if (cache_) cache_->known(key, *value);
  else read_.emplace(std::string(key), *value);
  return std::move(*value);
}

void Txn::set_meta(std::string_view key, std::string text) {
  auto [it, fresh] = written_.try_emplace(std::string(key));
  it->second.text = std::move(text);
}

void Txn::set_meta_now(std::string_view key, std::string text) {
  auto [it, fresh] = written_.try_emplace(std::string(key));
  it->second.text = std::move(text);
  it->second.now = true;
}

void Txn::undo(std::function<void()> step) { undo_.push_back(std::move(step)); }
void Txn::before_commit(std::function<void()> step) { before_.push_back(std::move(step)); }
void Txn::after(std::function<void()> step) { after_.push_back(std::move(step)); }

db::Conn& Txn::conn() { return *conn_; }

void Txn::poison(Error error) {
  // Later errors are mostly consequences of the first, so the first is the one reported.
  if (!failure_) failure_ = std::move(error);
}

bool Txn::behind(const std::string& key, const Written& w) const {
  return cache_ != nullptr && !w.now && MetaCache::written_behind(key);
}

Status Txn::write_then(const std::function<Status()>& end) {
  // A before-commit step may queue another.
  for (std::size_t i = 0; i < before_.size() && !failure_; ++i) {
    // Moved out before it runs, because a step that queues another may make the vector reallocate
    // and move its elements.
    auto step = std::move(before_[i]);
    step();
  }
  for (auto& [uid, held] : records_) {
    if (failure_) break;
    if (!held.changed) continue;
    // Asked for here, after the before-commit steps, so it counts chips they moved. It stays apart
    // from `held` until the transaction lands.
    held.saved_held = held_of_(uid);
    if (auto s = db::save_poker_record(*conn_, uid, held.record, held.saved_held); !s) poison(std::move(s).error());
  }
  for (auto& [key, w] : written_) {
    if (failure_) break;
    // Left out of the database here; give_to_caches hands it to the MetaCache once the transaction
    // has landed.
    if (behind(key, w)) continue;
    if (auto s = db::meta_set(*conn_, key, w.text); !s) poison(std::move(s).error());
  }
  if (!failure_) {
    if (auto s = end(); !s) poison(std::move(s).error());
  }
  if (!failure_) return {};
  // Copied, not moved, because roll_back still reads failure_ to tell the group why.
  Error error = *failure_;
  roll_back();
  return fail(std::move(error));
}

void Txn::give_to_caches(std::vector<std::function<void()>>* undo) {
  for (auto& [uid, held] : records_) {
    if (!held.changed) continue;
    // Must come before give_back, which passes `held` to the record cache: a record read with 500
    // held and saved with 300 is cached with 300.
    held.held = held.saved_held;
    if (record_cache_ != nullptr && undo != nullptr) {
      undo->emplace_back([cache = record_cache_, uid = uid] { cache->forget(uid); });
    }
  }
  give_back(true);
  if (!cache_) return;
  for (auto& [key, w] : written_) {
    if (undo != nullptr) {
      // The cache's present entry is captured before the lines below replace it; captured later,
      // the step would put back the new value.
      undo->emplace_back([cache = cache_, key = key, kept = cache_->kept(key)]() mutable {
        cache->put_back(key, std::move(kept));
      });
    }
    if (behind(key, w)) cache_->behind(key, std::move(w.text));
    else cache_->stored(key, std::move(w.text));
  }
}

Status Txn::commit() { return group_ ? commit_grouped(true) : commit_alone(); }

Status Txn::commit_in_group() {
  // An operation that is not grouped commits the group at once, just as commit() does.
  return group_ ? commit_grouped(!group_->operation_grouped()) : commit_alone();
}

Status Txn::commit_alone() {
  if (auto s = write_then([this] { return tx_->commit(); }); !s) return s;
  done_ = true;
  // The lock is released before the after steps run, so a step may start work that takes it.
  tx_.reset();
  own_conn_.reset();
  // The COMMIT has run, so memory must keep its changes.
  undo_.clear();
  give_to_caches(nullptr);
  auto after = std::move(after_);
  for (auto& step : after) step();
  return {};
}

Status Txn::commit_grouped(bool now) {
  if (auto s = write_then([this] { return group_->release(); }); !s) return s;
  // Set once the savepoint is released, so the destructor does not roll back what now belongs to
  // the group.
  done_ = true;
  Group& group = *group_;
  group_ = nullptr;
  // The caches' steps last: they run first should the group fail, as a
  // rollback gives the caches back before the memory.
  auto undo = std::move(undo_);
  give_to_caches(&undo);
  // From here the group owns both lists: it runs the undo steps if its COMMIT fails, or the after
  // steps once it succeeds.
  group.landed(std::move(undo), std::move(after_));
  before_.clear();
  if (!now) return {};
  // A failure of the group's COMMIT is returned to this caller, although its own writes had
  // landed.
  return group.commit();
}

}  // namespace qev::casino::ledger
