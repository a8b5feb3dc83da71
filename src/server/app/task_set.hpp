// TaskSet: the tasks the running server starts (the background tasks, the
// accept loop and every connection task) and must see end before it lets go
// of what they use. Each task is handed the set's stop token, through which
// its waits end at once; the end of the server requests the stop, then
// awaits ended().
//
// Thread safety: a TaskSet is a handle to state shared with its tasks; copy
// it freely. spawn, stop and running may be called from any thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string_view>

namespace qev::server {

class TaskSet {
 public:
  TaskSet();

  // Runs `task` on `executor` as one of the set. A task that ends by an
  // exception has a bug: logged as "{name} stopped: {what}" (target
  // "qev_server").
  void spawn(const asio::any_io_executor& executor, asio::awaitable<void> task, std::string_view name);

  // What the tasks are given to learn of the stop.
  std::stop_token stop_token() const;
  // Requests the stop: every wait made with the token ends now.
  void stop();

  // The tasks spawned that have not returned yet.
  std::size_t running() const;

  // Completes once no task of the set runs (at once when none does), or at
  // `deadline`: true when none runs. REQUIRES: awaited on an executor that
  // runs one handler at a time (an I/O thread, a strand).
  asio::awaitable<bool> ended(std::chrono::steady_clock::time_point deadline) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qev::server
