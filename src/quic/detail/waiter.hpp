// Parking an awaitable operation on a strand: the operation's coroutine
// suspends, the strand keeps a Waiter, and whoever satisfies the operation on
// that strand completes the Waiter, which resumes the coroutine on its own
// executor. Per-operation cancellation (timer races with `||`, aborted tasks)
// completes a parked Waiter with a "cancelled" result at once.
//
// Thread-safety: a Waiter and a WaiterQueue belong to one strand; park()
// may be called from any thread.
#pragma once

#include "base/result.hpp"
#include "quic/detail/lazy_deque.hpp"
#include "quic/error.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace qev::quic::detail {

inline std::uint64_t next_waiter_id() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// Set by the cancellation slot before it posts the cancel, so that a cancel
// that overtakes the start of the operation is still seen by it.
struct CancelFlag {
  std::atomic<bool> requested{false};
};

using VoidResult = Result<void, Error>;

inline Error cancelled_error() { return Error{Errc::cancelled, 0, {}}; }

// One suspended operation with result type T (a Result<..., Error>).
template <class T>
class Waiter {
 public:
  Waiter(std::uint64_t id, std::shared_ptr<CancelFlag> flag) : id_(id), flag_(std::move(flag)) {}
  virtual ~Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Resumes the operation with `value`. Call exactly once.
  virtual void complete(T value) = 0;

  std::uint64_t id() const { return id_; }
  bool cancel_requested() const { return flag_->requested.load(std::memory_order_acquire); }

 private:
  std::uint64_t id_;
  std::shared_ptr<CancelFlag> flag_;
};

template <class T, class Handler>
class HandlerWaiter final : public Waiter<T> {
 public:
  HandlerWaiter(std::uint64_t id, std::shared_ptr<CancelFlag> flag, Handler h)
      : Waiter<T>(id, std::move(flag)), handler_(std::move(h)) {}

  void complete(T value) override {
    auto ex = asio::get_associated_executor(handler_);
    asio::post(ex, [h = std::move(handler_), v = std::move(value)]() mutable {
      std::move(h)(std::move(v));
    });
  }

 private:
  Handler handler_;
};

template <class T>
using WaiterPtr = std::unique_ptr<Waiter<T>>;

// A waiter that calls a function on `executor` (never inside complete()):
// for code on a connection's strand that waits without a coroutine.
template <class T, class Executor>
class CallbackWaiter final : public Waiter<T> {
 public:
  CallbackWaiter(Executor executor, std::function<void(T)> f)
      : Waiter<T>(next_waiter_id(), never_cancelled()), executor_(std::move(executor)), f_(std::move(f)) {}

  void complete(T value) override {
    asio::post(executor_, [f = std::move(f_), v = std::move(value)]() mutable { f(std::move(v)); });
  }

 private:
  // Nothing cancels a callback's wait: every one shares a flag never set,
  // which saves an allocation per write.
  static const std::shared_ptr<CancelFlag>& never_cancelled() {
    static const auto flag = std::make_shared<CancelFlag>();
    return flag;
  }

  Executor executor_;
  std::function<void(T)> f_;
};

// Waiters in arrival order.
template <class T>
class WaiterQueue {
 public:
  bool empty() const { return q_.empty(); }
  std::size_t size() const { return q_.size(); }
  void push(WaiterPtr<T> w) { q_.push_back(std::move(w)); }
  WaiterPtr<T> pop() {
    WaiterPtr<T> w = std::move(q_.front());
    q_.pop_front();
    return w;
  }
  Waiter<T>& front() { return *q_.front(); }

  // Completes the waiter `id` with a cancelled result, if it is still here.
  void cancel(std::uint64_t id) {
    auto it = std::find_if(q_.begin(), q_.end(), [&](const WaiterPtr<T>& w) { return w->id() == id; });
    if (it == q_.end()) return;
    WaiterPtr<T> w = std::move(*it);
    q_.erase(it);
    w->complete(T(fail(cancelled_error())));
  }

  // Completes every waiter with `v`.
  void complete_all(const T& v) {
    auto q = std::move(q_);
    for (auto& w : q) w->complete(v);
  }

  // Completes every waiter with the error `e`.
  void fail_all(const Error& e) {
    auto q = std::move(q_);
    for (auto& w : q) w->complete(T(fail(e)));
  }

 private:
  LazyDeque<WaiterPtr<T>> q_;
};

// Suspends the calling coroutine until the operation completes.
// `start(WaiterPtr<T>)` runs on `strand`: it completes the waiter at once or
// keeps it. `cancel(id)` runs on `strand` when cancellation is asked for: it
// completes the waiter `id` with a cancelled result if it still holds it.
// Both must stay callable after the owner of the strand is gone (capture a
// weak reference for `cancel`).
// Callers keep the returned awaitable in a named variable and co_await that:
// GCC 12 may destroy lambda temporaries inside a co_await expression twice.
template <class T, class Strand, class Start, class Cancel>
asio::awaitable<T> park(Strand strand, Start start, Cancel cancel) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(T)>(
      [](auto handler, Strand strand, Start start, Cancel cancel) {
        using H = std::decay_t<decltype(handler)>;
        auto flag = std::make_shared<CancelFlag>();
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto w = std::make_unique<HandlerWaiter<T, H>>(next_waiter_id(), flag, std::move(handler));
        if (slot.is_connected()) {
          slot.assign([flag, strand, cancel, id = w->id()](asio::cancellation_type type) {
            if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                         asio::cancellation_type::total)) == asio::cancellation_type::none)
              return;
            flag->requested.store(true, std::memory_order_release);
            asio::post(strand, [cancel, id] { cancel(id); });
          });
        }
        // Dispatched: a task that already runs on the connection's strand
        // starts the operation at once instead of queueing it behind itself.
        // The waiter always completes through a post, so the suspended
        // coroutine never resumes inside this call.
        asio::dispatch(strand, [w = std::move(w), start = std::move(start)]() mutable {
          if (w->cancel_requested()) {
            w->complete(T(fail(cancelled_error())));
            return;
          }
          start(WaiterPtr<T>(std::move(w)));
        });
      },
      asio::use_awaitable, std::move(strand), std::move(start), std::move(cancel));
}

}  // namespace qev::quic::detail
