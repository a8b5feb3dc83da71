/*
 * Counts free permits under one mutex and queues the coroutines that find none. acquire() wraps
 * its coroutine in a Waiter, enqueue() decides under the lock whether it is granted, refused or
 * kept, and release(), run when a Permit goes or is overwritten, serves the longest waiter before
 * the count. Waiters are woken with the mutex let go.
 */
#include "server/conn/permits.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace qev::conn {
namespace {

template <class Handler>
class HandlerWaiter final : public Permits::Waiter {
 public:
  explicit HandlerWaiter(Handler h) : handler_(std::move(h)) {}
  void wake(bool granted) override {
    // Fetched before the handler is moved into the posted call. Posting keeps the coroutine from
    // resuming inside release() or close(). The handler is moved away, so a waiter can be woken
    // only once.
    auto executor = asio::get_associated_executor(handler_);
    asio::post(executor, [h = std::move(handler_), granted]() mutable { std::move(h)(granted); });
  }

 private:
  Handler handler_;
};

}  // namespace

std::shared_ptr<Permits> Permits::create(std::size_t count) { return std::shared_ptr<Permits>(new Permits(count)); }

Permits::Permit& Permits::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // The permit held so far goes back first, or overwriting it would lose it for good. The source
    // is left without an owner, so its destructor releases nothing.
    if (owner_) owner_->release();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

Permits::Permit::~Permit() {
  if (owner_) owner_->release();
}

std::optional<Permits::Permit> Permits::try_acquire() {
  MutexLock lock(mutex_);
  if (closed_ || free_ == 0) return std::nullopt;
  --free_;
  return Permit(shared_from_this());
}

asio::awaitable<std::optional<Permits::Permit>> Permits::acquire() {
  auto self = shared_from_this();
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
      [self](auto handler) {
        self->enqueue(std::make_unique<HandlerWaiter<std::decay_t<decltype(handler)>>>(std::move(handler)));
      },
      asio::use_awaitable);
  const bool granted = co_await std::move(waiting);
  if (!granted) co_return std::nullopt;
  co_return Permit(std::move(self));
}

void Permits::enqueue(std::unique_ptr<Waiter> waiter) {
  bool granted = false;
  {
    MutexLock lock(mutex_);
    if (!closed_ && free_ == 0) {
      waiters_.push_back(std::move(waiter));
      return;
    }
    // Here the permits are closed or one is free. Nobody is overtaken, since free_ rises only
    // while the queue is empty.
    granted = !closed_;
    if (granted) --free_;
  }
  waiter->wake(granted);
}

void Permits::release() {
  std::unique_ptr<Waiter> next;
  {
    MutexLock lock(mutex_);
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    // The permit passes straight to the first waiter.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // free_ was not raised: with one permit and one waiter it stays 0, so a newcomer cannot slip in
  // between.
  next->wake(true);
}

void Permits::close() {
  std::list<std::unique_ptr<Waiter>> woken;
  {
    MutexLock lock(mutex_);
    closed_ = true;
    // With closed_ set under the same lock, no waiter can join the queue after this swap and be
    // left asleep.
    woken.swap(waiters_);
  }
  for (auto& w : woken) w->wake(false);
}

std::size_t Permits::available() const {
  MutexLock lock(mutex_);
  return free_;
}

}  // namespace qev::conn
