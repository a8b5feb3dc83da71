// The task runtime of the `run` path: one io_context served by one worker
// thread per processor core, and a pool of threads for blocking work (file
// streams, the home service's HTTPS requests). The thread that builds it
// only waits (block_on).
//
// Thread safety: executor() and blocking() may be used from any thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <memory>

#include "base/result.hpp"

namespace qev::app {

class Runtime {
 public:
  // Blocking jobs that can run at once; more wait their turn.
  static constexpr unsigned kBlockingThreads = 16;

  // `workers` 0 means one per processor core. Error: "building the task
  // runtime" with the system's error as cause.
  [[nodiscard]] static Result<std::unique_ptr<Runtime>> build(unsigned workers = 0);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // How long the end of a runtime waits for blocking jobs that still run.
  static constexpr std::chrono::milliseconds kBlockingGrace{200};

  // Stops the workers and drops the tasks that still wait. Blocking jobs
  // that already run get kBlockingGrace to finish; a job still running then
  // is left to finish (or not) by itself, with the runtime's context kept
  // for it, so that ending the process never waits for it.
  ~Runtime();

  asio::any_io_executor executor();
  asio::any_io_executor blocking();
  // The context the workers run, for what binds to one (the QUIC endpoint).
  asio::io_context& context();

  // Runs `task` on the workers and blocks the calling thread until it ends.
  // An exception that escapes the task becomes its error.
  Status block_on(asio::awaitable<Status> task);

 private:
  struct Impl;
  explicit Runtime(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qev::app
