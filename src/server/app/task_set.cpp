#include "server/app/task_set.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.hpp"

namespace qev::server {

// A leaf lock: nothing is taken while it is held, and the waiters it wakes
// run outside it.
struct TaskSet::Shared {
  std::stop_source stop;
  mutable std::mutex mu;
  std::size_t running = 0;
  // Called once no task runs.
  std::vector<std::function<void()>> on_empty;
};

TaskSet::TaskSet() : shared_(std::make_shared<Shared>()) {}

void TaskSet::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string_view name) {
  {
    std::lock_guard lock(shared_->mu);
    ++shared_->running;
  }
  // The handler runs once the task's frame, and all it held, is gone.
  asio::co_spawn(executor, std::move(task), [shared = shared_, name = std::string(name)](std::exception_ptr e) {
    if (e) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& error) {
        log::error("qev_server", name + " stopped: " + error.what());
      } catch (...) {
        log::error("qev_server", name + " stopped");
      }
    }
    std::vector<std::function<void()>> wake;
    {
      std::lock_guard lock(shared->mu);
      if (--shared->running == 0) wake.swap(shared->on_empty);
    }
    for (auto& w : wake) w();
  });
}

std::stop_token TaskSet::stop_token() const { return shared_->stop.get_token(); }

void TaskSet::stop() { shared_->stop.request_stop(); }

std::size_t TaskSet::running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->running;
}

asio::awaitable<bool> TaskSet::ended(std::chrono::steady_clock::time_point deadline) const {
  const auto executor = co_await asio::this_coro::executor;
  // The timer is the wait: the last task to end cuts it short. The cut is
  // posted to the waiter's executor, which runs one handler at a time, so
  // it comes after the wait has begun; a waiter gone at its deadline is
  // left alone.
  auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
  bool none = false;
  {
    std::lock_guard lock(shared_->mu);
    none = shared_->running == 0;
    if (!none) {
      shared_->on_empty.push_back([executor, weak = std::weak_ptr<asio::steady_timer>(timer)] {
        asio::post(executor, [weak] {
          if (auto t = weak.lock()) t->cancel();
        });
      });
    }
  }
  if (none) co_return true;
  auto wait = timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  (void)co_await std::move(wait);
  co_return running() == 0;
}

}  // namespace qev::server
