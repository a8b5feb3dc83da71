#include "server/conn/pending_reply.hpp"

#include <memory>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/use_awaitable.hpp>

namespace qev::conn {

void PendingReply::give(Reply reply) {
  std::function<void(Reply)> resume;
  {
    std::lock_guard lock(mutex_);
    if (reply_) return;
    reply_ = reply;
    resume = std::exchange(resume_, nullptr);
  }
  if (resume) resume(std::move(reply));
}

std::optional<Reply> PendingReply::given() const {
  std::lock_guard lock(mutex_);
  return reply_;
}

asio::awaitable<Reply> PendingReply::wait() {
  // Named: GCC 12 mishandles non-trivial temporaries inside co_await.
  auto waiting = asio::async_initiate<const asio::use_awaitable_t<>&, void(Reply)>(
      [this](auto handler) {
        // The waiter's executor keeps counted work while it waits, as any
        // pending operation does; a std::function must be copyable, the
        // handler is not.
        auto back = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        std::function<void(Reply)> resume = [held, back](Reply reply) {
          asio::post(back, [held, reply = std::move(reply)]() mutable { std::move(*held)(std::move(reply)); });
        };
        std::unique_lock lock(mutex_);
        if (!reply_) {
          resume_ = std::move(resume);
          return;
        }
        Reply reply = *reply_;
        lock.unlock();
        resume(std::move(reply));
      },
      asio::use_awaitable);
  co_return co_await std::move(waiting);
}

}  // namespace qev::conn
