// Mailbox: an unbounded first-in-first-out queue between tasks, with any
// number of senders on any threads and one receiver that waits as a
// coroutine, with an optional deadline on a Clock. It carries the requests
// to the home-service task and, as a one-shot channel, each answer back.
//
// The ends are Sender (move-only; its destruction closes the mailbox: share
// one through a shared_ptr to get several senders) and Receiver (its
// destruction makes later sends fail and drops what is queued).
//
// Thread safety: every member function may be called from any thread;
// receive() must not be awaited twice at the same time.
#pragma once

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cassert>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "base/clock.hpp"
#include "base/mutex.hpp"

namespace qev::directory {

template <class T>
class Mailbox : public std::enable_shared_from_this<Mailbox<T>> {
 public:
  enum class Status { item, closed, timed_out };
  struct Received {
    Status status;
    std::optional<T> item;  // set when status is item
  };

  // Queues `item` or hands it to the waiting receiver. False, and `item`
  // dropped, when the receiver is gone.
  bool send(T item) {
    MutexLock lock(mu_);
    if (stopped_) return false;
    if (!waiter_) {
      items_.push_back(std::move(item));
      return true;
    }
    auto waiter = std::move(waiter_);
    auto alarm = std::move(alarm_);
    auto on_stop = std::move(on_stop_);
    lock.unlock();
    waiter->complete(Received{Status::item, std::move(item)});
    return true;
  }

  // Nothing more will be sent; the receiver sees `closed` once the queue is
  // empty.
  void close() {
    MutexLock lock(mu_);
    closed_ = true;
    if (!waiter_) return;  // a waiter means an empty queue
    auto waiter = std::move(waiter_);
    auto alarm = std::move(alarm_);
    auto on_stop = std::move(on_stop_);
    lock.unlock();
    waiter->complete(Received{Status::closed, std::nullopt});
  }

  // Nothing will be received any more: later sends fail, and what is
  // queued is dropped (outside the lock, since dropping an item may close
  // another mailbox).
  void stop_receiving() {
    MutexLock lock(mu_);
    stopped_ = true;
    std::deque<T> dropped = std::move(items_);
    items_.clear();
    lock.unlock();
  }

  std::optional<T> try_receive() {
    MutexLock lock(mu_);
    return pop_locked();
  }

  // The next item; `closed` when the mailbox is closed and empty, and as
  // soon as `stop` is requested (at once when it was already), items queued
  // or not; `timed_out` when `deadline` (on `clock`, which must outlive the
  // wait) comes first. The coroutine resumes on its own executor.
  asio::awaitable<Received> receive(Clock& clock, std::optional<Instant> deadline, std::stop_token stop = {}) {
    if (stop.stop_requested()) co_return Received{Status::closed, std::nullopt};
    auto self = this->shared_from_this();
    // Named: GCC 12 mishandles non-trivial temporaries inside co_await.
    auto wait = asio::async_initiate<const asio::use_awaitable_t<>&, void(Received)>(
        [self, &clock, deadline, stop](auto handler) {
          using Handler = decltype(handler);
          self->start_wait(std::make_unique<HandlerWaiter<Handler>>(std::move(handler)), clock,
                           deadline, stop);
        },
        asio::use_awaitable);
    co_return co_await std::move(wait);
  }

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void complete(Received r) = 0;
  };

  template <class Handler>
  struct HandlerWaiter final : Waiter {
    explicit HandlerWaiter(Handler h) : handler(std::move(h)) {}
    // Never resumes the receiver inside the sender's call.
    void complete(Received r) override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, [h = std::move(handler), r = std::move(r)]() mutable {
        std::move(h)(std::move(r));
      });
    }
    Handler handler;
  };

  // Ends the wait `id` as closed: the stop came first.
  struct StopEnds {
    std::weak_ptr<Mailbox> box;
    std::uint64_t id;
    void operator()() const {
      if (auto self = box.lock()) self->end_wait(id, Status::closed);
    }
  };
  using OnStop = std::stop_callback<StopEnds>;

  // The deadline's alarm and the stop's callback are set before the waiter
  // is stored: once it is, another thread may complete it, and the
  // receiving coroutine go on and end, and with it the initiation that
  // holds `clock` (which the caller keeps only while it waits). So nothing
  // is touched after the store. An alarm or a stop that comes before it is
  // kept as the wait's early end, and the wait ends at once when stored.
  void start_wait(std::unique_ptr<Waiter> waiter, Clock& clock, std::optional<Instant> deadline,
                  std::stop_token stop) {
    std::uint64_t id = 0;
    {
      MutexLock lock(mu_);
      assert(!waiter_);
      if (std::optional<T> item = pop_locked(); item || closed_) {
        lock.unlock();
        end_at_once(*waiter, std::move(item));
        return;
      }
      id = ++wait_id_;
      early_end_.reset();
    }
    // Made outside the lock: an alarm may fire on the clock's thread at
    // once, and a stop that came already runs the callback inside its
    // constructor; both take the lock.
    std::unique_ptr<Alarm> alarm;
    if (deadline) {
      alarm = clock.alarm(*deadline, [weak = this->weak_from_this(), id] {
        if (auto self = weak.lock()) self->end_wait(id, Status::timed_out);
      });
    }
    std::unique_ptr<OnStop> on_stop;
    if (stop.stop_possible()) on_stop = std::make_unique<OnStop>(stop, StopEnds{this->weak_from_this(), id});
    // Declared after the alarm and the callback, so that it is given back
    // before they go: dropping a callback that runs on another thread waits
    // for it, and it takes the lock.
    MutexLock lock(mu_);
    if (early_end_ && early_end_->first == id) {
      const Status status = early_end_->second;
      early_end_.reset();
      lock.unlock();
      waiter->complete(Received{status, std::nullopt});
      return;
    }
    if (std::optional<T> item = pop_locked(); item || closed_) {
      lock.unlock();
      end_at_once(*waiter, std::move(item));
      return;
    }
    waiter_ = std::move(waiter);
    alarm_ = std::move(alarm);
    on_stop_ = std::move(on_stop);
  }

  // The next item, taken from the queue; none when it is empty.
  std::optional<T> pop_locked() QEV_REQUIRES(mu_) {
    std::optional<T> item;
    if (items_.empty()) return item;
    item.emplace(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  // Ends a wait that need not wait: with `item`, or `closed` without one.
  static void end_at_once(Waiter& waiter, std::optional<T> item) {
    if (item) waiter.complete(Received{Status::item, std::move(item)});
    else waiter.complete(Received{Status::closed, std::nullopt});
  }

  // Ends the wait `id`, unless it is over already; before its waiter is
  // stored, the wait keeps the end for when it is. The alarm and the stop's
  // callback go outside the lock: dropping a callback that runs on another
  // thread waits for it, and it takes the lock.
  void end_wait(std::uint64_t id, Status status) {
    MutexLock lock(mu_);
    if (wait_id_ != id) return;
    if (!waiter_) {
      if (!early_end_) early_end_.emplace(id, status);
      return;
    }
    auto waiter = std::move(waiter_);
    auto alarm = std::move(alarm_);
    auto on_stop = std::move(on_stop_);
    lock.unlock();
    waiter->complete(Received{status, std::nullopt});
  }

  Mutex mu_{LockRank::home_mailbox};
  std::deque<T> items_ QEV_GUARDED_BY(mu_);
  std::unique_ptr<Waiter> waiter_ QEV_GUARDED_BY(mu_);  // set only while items_ is empty
  std::unique_ptr<Alarm> alarm_ QEV_GUARDED_BY(mu_);    // the waiter's deadline
  std::unique_ptr<OnStop> on_stop_ QEV_GUARDED_BY(mu_);  // the waiter's stop
  std::uint64_t wait_id_ QEV_GUARDED_BY(mu_) = 0;       // tells a stale alarm apart
  // An alarm or a stop that came before the waiter of wait `wait_id_` was
  // stored; the first of them counts.
  std::optional<std::pair<std::uint64_t, Status>> early_end_ QEV_GUARDED_BY(mu_);
  bool closed_ QEV_GUARDED_BY(mu_) = false;
  bool stopped_ QEV_GUARDED_BY(mu_) = false;
};

// The sending end; closes the mailbox when it goes.
template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Mailbox<T>> box) : box_(std::move(box)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      if (box_) box_->close();
      box_ = std::move(other.box_);
    }
    return *this;
  }
  ~Sender() {
    if (box_) box_->close();
  }

  // False when the receiver is gone.
  bool send(T item) const { return box_->send(std::move(item)); }

 private:
  std::shared_ptr<Mailbox<T>> box_;
};

// The receiving end; later sends fail once it goes.
template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<Mailbox<T>> box) : box_(std::move(box)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) = delete;
  ~Receiver() {
    if (box_) box_->stop_receiving();
  }

  std::optional<T> try_receive() { return box_->try_receive(); }
  asio::awaitable<typename Mailbox<T>::Received> receive(Clock& clock, std::optional<Instant> deadline,
                                                         std::stop_token stop = {}) {
    return box_->receive(clock, deadline, std::move(stop));
  }

 private:
  std::shared_ptr<Mailbox<T>> box_;
};

}  // namespace qev::directory
