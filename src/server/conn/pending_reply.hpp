// PendingReply: the reply to a request that work elsewhere gives later,
// and what is done with it once given. A kick or ban is answered so: its
// removal lands once the removed member's acts under way have ended,
// however long they run, while the remover's request loop goes on with her
// other requests; the reply is queued on her outbox when it is given.
// Either side may come first: a reply given before anyone asked for it is
// kept for them.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "server/conn/reply.hpp"

namespace qev::conn {

class PendingReply {
 public:
  PendingReply() = default;
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The first reply given counts; a later one is dropped. Runs what
  // when_given() set, on this thread, inside this call (outside the lock).
  void give(Reply reply);

  // The reply, once given.
  std::optional<Reply> given() const;

  // Runs `then` with the reply once: at once, on this thread, when it was
  // given already; else on the thread that gives it. `then` must not wait.
  // REQUIRES: called once.
  void when_given(std::function<void(const Reply&)> then);

 private:
  mutable std::mutex mutex_;
  std::optional<Reply> reply_;               // guarded by mutex_
  std::function<void(const Reply&)> then_;   // guarded by mutex_: until given
};

}  // namespace qev::conn
