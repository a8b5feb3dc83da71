/*
 * Runs a first-come, first-served lock by queueing callbacks: lock() takes held_ or leaves its
 * resume step in waiting_, and unlock() runs the oldest step or clears held_.
 */
#include "server/hub/async_lock.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <memory>

namespace qev::hub {

asio::awaitable<AsyncLock::Guard> AsyncLock::lock() {
  auto taken = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        // A std::function must be copyable; the handler is not.
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        // Posts the handler instead of calling it, so a waiter's code doesn't run inside the
        // previous holder's unlock().
        auto resume = [held] {
          auto executor = asio::get_associated_executor(*held);
          asio::post(executor, std::move(*held));
        };
        MutexLock lock(mu_);
        if (held_) {
          waiting_.push_back(std::move(resume));
          return;
        }
        held_ = true;
        // mu_ guards only the bookkeeping and is let go before the handler is posted.
        lock.unlock();
        resume();
      },
      asio::use_awaitable);
  co_await std::move(taken);
  co_return Guard(this);
}

void AsyncLock::unlock() {
  MutexLock lock(mu_);
  if (waiting_.empty()) {
    held_ = false;
    return;
  }
  // The lock passes straight to the next waiter: it stays held.
  std::function<void()> next = std::move(waiting_.front());
  waiting_.pop_front();
  lock.unlock();
  next();
}

}  // namespace qev::hub
