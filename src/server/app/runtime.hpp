// The task runtime of the `run` path, the owner of every thread the server
// runs on:
// - the I/O threads, one per processor the process may run on, each with an
//   I/O context of its own: the QUIC endpoint hands each connection to one
//   of them for its whole life, with its session, so a connection's work
//   never changes thread;
// - the request pool, as many threads as I/O threads (at least two), which
//   answers the requests that wait on the database or on files (installed
//   as the connection layer's request pool while the runtime lives);
// - the serial executor, one task at a time on the request pool: the
//   hub's timed work;
// - the casino's thread, background work (platform/thread_priority.hpp):
//   at the others' priority, so that nothing it holds is held longer for
//   it, but it waits for a lowered thread's turn between its operations;
// - the pool for blocking work (file streams, the home service's HTTPS
//   requests).
// Nothing that may wait runs on the I/O threads. The thread that builds the
// runtime only waits (block_on).
//
// Thread safety: the accessors may be used from any thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <vector>

#include "base/result.hpp"

namespace qev::app {

class Runtime {
 public:
  // Blocking jobs that can run at once; more wait their turn.
  static constexpr unsigned kBlockingThreads = 16;

  // How long the end of a runtime waits for pool jobs that still run.
  static constexpr std::chrono::milliseconds kBlockingGrace{200};

  // `workers` 0 means one I/O thread per processor this process may run on;
  // `grace` is how long the end waits for pool jobs that still run.
  // Error: "building the task runtime" with the system's error as cause.
  [[nodiscard]] static Result<std::unique_ptr<Runtime>> build(unsigned workers = 0,
                                                               std::chrono::milliseconds grace = kBlockingGrace);

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Uninstalls the request pool and stops every thread from taking more
  // work. Pool jobs that already run get the grace to finish; a job still
  // running then is left to finish (or not) by itself, with what it reports
  // back to kept for it, so that ending the process never waits for it.
  // Otherwise every context drops the handlers it still holds (the tasks
  // that still wait) before any context is destroyed. The server must have
  // ended before (run.hpp): nothing it owns may be left for this.
  ~Runtime();

  // The first I/O thread: where the server's own tasks start.
  asio::any_io_executor executor();
  // Every I/O thread's context, the first first.
  std::vector<asio::io_context*> io_contexts();
  // The first I/O thread's context.
  asio::io_context& context();
  asio::any_io_executor blocking();
  asio::any_io_executor requests();
  asio::any_io_executor serial();
  // The casino's thread (see above).
  asio::any_io_executor casino();

  // Runs `task` on the first I/O thread and blocks the calling thread until
  // it ends. An exception that escapes the task becomes its error.
  Status block_on(asio::awaitable<Status> task);

 private:
  struct Impl;
  Runtime(std::unique_ptr<Impl> impl, std::chrono::milliseconds grace);
  std::unique_ptr<Impl> impl_;
  std::chrono::milliseconds grace_;
};

// The processors this process may run on (its affinity), at least one.
unsigned usable_processors();

// Keeps `value` until the process ends, reachable (a leak check sees it
// kept, not lost) and never destroyed: for what an end cannot let go of in
// order, to be freed by nothing, in no order, on no thread.
void keep_until_exit(std::shared_ptr<void> value);

}  // namespace qev::app
