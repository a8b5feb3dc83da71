// PendingReply: the reply to a request that work elsewhere gives later,
// and the one coroutine that awaits it, holding no thread meanwhile. A kick
// or ban is answered so: its removal lands once the removed member's acts
// under way have ended, however long they run. Either side may come first.
//
// Thread safety: give() and given() may be called from any thread; wait()
// is awaited once.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include <asio/awaitable.hpp>

#include "server/conn/reply.hpp"

namespace qev::conn {

class PendingReply {
 public:
  PendingReply() = default;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The first reply given counts; a later one is dropped. A waiting
  // coroutine resumes on its own executor, never inside this call.
  void give(Reply reply);

  // The reply, once given.
  std::optional<Reply> given() const;

  // Completes with the reply, once given. REQUIRES: the PendingReply
  // outlives the wait.
  asio::awaitable<Reply> wait();

 private:
  mutable std::mutex mutex_;
  std::optional<Reply> reply_;             // guarded by mutex_
  std::function<void(Reply)> resume_;      // guarded by mutex_: the waiter, until given
};

}  // namespace qev::conn
