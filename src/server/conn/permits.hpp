// Permits: a counting semaphore for coroutines, which bounds how many
// streams of one connection are served at once (file streams wait their
// turn, media streams past the limit are stopped). A Permit handle gives
// its permit back when it goes; a waiter is woken on its own executor, first
// come first served.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "base/mutex.hpp"

namespace qev::conn {

class Permits : public std::enable_shared_from_this<Permits> {
 public:
  static std::shared_ptr<Permits> create(std::size_t count);

  // One permit held; given back when it goes.
  class Permit {
   public:
    Permit(Permit&& other) noexcept = default;
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit();

   private:
    friend class Permits;
    explicit Permit(std::shared_ptr<Permits> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<Permits> owner_;
  };

  // A permit when one is free now.
  std::optional<Permit> try_acquire();
  // Waits as long as it takes for a permit; none once the permits are
  // closed.
  asio::awaitable<std::optional<Permit>> acquire();
  // Wakes every waiter without a permit; later acquires get none. Permits
  // held stay held.
  void close();

  std::size_t available() const;

  struct Waiter {
    virtual ~Waiter() = default;
    virtual void wake(bool granted) = 0;
  };

 private:
  explicit Permits(std::size_t count) : free_(count) {}
  void release();
  // Takes a permit for `waiter` now, or keeps it waiting; wakes it at once
  // when closed.
  void enqueue(std::unique_ptr<Waiter> waiter);

  mutable Mutex mutex_{LockRank::file_permits};
  std::size_t free_ QEV_GUARDED_BY(mutex_);
  bool closed_ QEV_GUARDED_BY(mutex_) = false;
  // A list: an empty std::deque already holds a block, and every member's
  // session keeps its permits for the whole connection, rarely with a waiter.
  std::list<std::unique_ptr<Waiter>> waiters_ QEV_GUARDED_BY(mutex_);
};

}  // namespace qev::conn
