#include "server/conn/pending_reply.hpp"

#include <utility>

namespace qev::conn {

void PendingReply::give(Reply reply) {
  std::function<void(const Reply&)> then;
  {
    std::lock_guard lock(mutex_);
    if (reply_) return;
    reply_ = reply;
    then = std::exchange(then_, nullptr);
  }
  if (then) then(reply);
}

std::optional<Reply> PendingReply::given() const {
  std::lock_guard lock(mutex_);
  return reply_;
}

void PendingReply::when_given(std::function<void(const Reply&)> then) {
  std::unique_lock lock(mutex_);
  if (!reply_) {
    then_ = std::move(then);
    return;
  }
  // Given before it was asked for (the removal landed before the request
  // loop got here): handed over now, or it would never reach the client.
  const Reply reply = *reply_;
  lock.unlock();
  then(reply);
}

}  // namespace qev::conn
