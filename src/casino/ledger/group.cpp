#include "casino/ledger/group.hpp"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "casino/log_targets.hpp"
#include "db/db.hpp"

namespace qev::casino::ledger {

namespace {

// What groups that ended on another thread than their own keep for good,
// still reachable: a leak checker then tells them from memory lost.
struct KeptForGood {
  std::mutex mutex;
  std::vector<std::pair<std::unique_ptr<db::Transaction>, std::unique_ptr<db::Conn>>> groups;
};
KeptForGood& kept_for_good() {
  static auto* kept = new KeptForGood;
  return *kept;
}

}  // namespace

Group::Group(db::Db& db) : db_(db) {}

Group::~Group() { end_here(); }

void Group::end_here() noexcept {
  if (!open()) return;
  if (held_here()) {
    (void)commit(false);
    return;
  }
  // Held by a thread that is not this one (an executor stopped with
  // operations queued): its lock cannot be given back from here, so it is
  // kept, and what it held is never committed.
  try {
    KeptForGood& kept = kept_for_good();
    std::lock_guard lock(kept.mutex);
    kept.groups.emplace_back(std::move(tx_), std::move(conn_));
  } catch (...) {
    (void)tx_.release();
    (void)conn_.release();
  }
}

void Group::operation_begins(bool grouped) {
  operation_grouped_ = grouped;
  operation_landed_ = false;
  operation_failed_.reset();
  if (open()) ++operations_;
}

void Group::when_landed(std::function<void(const Status&)> step) {
  const auto outcome = [landed = operation_landed_, failed = operation_failed_](const Status& group) -> Status {
    if (failed) return fail(*failed);
    return landed ? group : Status{};
  };
  if (!open()) {
    step(outcome(Status{}));
    return;
  }
  waiting_.push_back([step = std::move(step), outcome](const Status& group) { step(outcome(group)); });
}

void Group::send(std::function<void()> send) {
  if (!open()) {
    send();
    return;
  }
  waiting_.push_back([send = std::move(send)](const Status&) { send(); });
}

Status Group::commit(bool waited_on) {
  if (!open()) return {};
  check_thread();
  conn_->fold_later(true);
  Status committed = tx_->commit();
  tx_.reset();
  conn_.reset();  // releases the lock before anything waiting runs
  finish(committed);
  if (!waited_on) db_.fold_if_long();
  return committed;
}

Result<db::Conn*> Group::join() {
  // As a second lock() on the thread would: one transaction at a time.
  if (in_savepoint_) throw std::logic_error("the database lock is already held by this thread");
  if (open()) check_thread();
  if (!open()) {
    std::unique_ptr<db::Conn> conn(new db::Conn(db_.lock_yielding(&Group::yield, this)));
    // A transaction left open means an earlier rollback failed; what it
    // held was never committed, so it goes now rather than blocking every
    // later operation.
    if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
    auto begun = db::Transaction::begin(*conn);
    if (!begun) return fail(std::move(begun).error());
    conn_ = std::move(conn);
    tx_ = std::make_unique<db::Transaction>(std::move(*begun));
    thread_ = std::this_thread::get_id();
    operations_ = 1;
  }
  if (auto s = conn_->exec("SAVEPOINT txn"); !s) {
    // A failure that took the whole transaction with it loses the group.
    if (!conn_->in_transaction()) {
      tx_.reset();
      conn_.reset();
      finish(s);
    }
    return fail(std::move(s).error());
  }
  in_savepoint_ = true;
  return conn_.get();
}

Status Group::release() {
  auto released = conn_->exec("RELEASE txn");
  if (released) in_savepoint_ = false;
  return released;
}

void Group::roll_back(const Error& error) {
  in_savepoint_ = false;
  if (conn_->in_transaction() && conn_->exec("ROLLBACK TO txn") && conn_->exec("RELEASE txn")) return;
  tx_.reset();  // rolls back what may be left
  conn_.reset();
  finish(fail(error));
}

void Group::landed(std::vector<std::function<void()>> undo, std::vector<std::function<void()>> after) {
  for (auto& step : undo) undo_.push_back(std::move(step));
  if (!after.empty()) {
    waiting_.push_back([after = std::move(after)](const Status& group) {
      if (!group) return;
      for (const auto& step : after) step();
    });
  }
  operation_landed_ = true;
}

void Group::yield(void* group) {
  auto* self = static_cast<Group*>(group);
  // A transaction under way keeps it: the lock() that asked then fails, as
  // it would have without a group.
  if (!self->in_savepoint_) (void)self->commit();
}

void Group::check_thread() const {
  if (thread_ != std::this_thread::get_id()) {
    throw std::logic_error("the casino's operations ran on another thread than the one holding their transaction");
  }
}

void Group::finish(const Status& outcome) {
  if (!outcome) {
    if (!undo_.empty()) {
      log::error(kCasinoTarget, "casino: stores that waited for a commit did not land and were taken back",
                 {{"error", outcome.error().message()}});
    }
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) (*it)();
    if (operation_landed_) operation_failed_ = outcome.error();
  }
  undo_.clear();
  operation_landed_ = false;
  operations_ = 0;
  in_savepoint_ = false;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& step : waiting) step(outcome);
}

}  // namespace qev::casino::ledger
