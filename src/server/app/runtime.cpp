#include "server/app/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_priority.hpp"
#include "server/conn/request_pool.hpp"

namespace qev::app {

unsigned usable_processors() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// The end undoes the runtime in the order its parts depend on each other.
// A task waits by leaving its continuation with whatever it waits on: the
// file sweeper and the memory returner run on the blocking pool but wait on
// timers of the request pool, and the pools' jobs report back to the I/O
// threads. Ending a context destroys the continuations it holds, and each
// one, as it goes, hands its task's unwinding to the context the task runs
// on. So the request pool ends first, then the casino's thread and the
// blocking pool, then the I/O contexts: each hands what it held to one
// still there. The other way round the unwinding went to a pool already
// gone (freed memory on Linux; on Windows an I/O context's end waits for
// the tasks it counts, which could then never end).
struct Runtime::Impl {
  explicit Impl(unsigned workers)
      : blocking(kBlockingThreads), casino(1), requests(std::max(2u, workers)), serial(asio::make_strand(requests)) {
    // The pool's one thread runs this before any casino work. Refused, the
    // casino runs at the others' priority, as it would anywhere else.
    asio::post(casino, [] { (void)platform::make_background_thread(); });
    // One context per thread: each is told it is served by one thread, so
    // its handlers never race, and a connection pinned to it never moves.
    for (unsigned i = 0; i < workers; ++i) {
      io.push_back(std::make_unique<asio::io_context>(1));
      guards.emplace_back(io.back()->get_executor());
    }
  }

  // Joins every thread; the members' destruction, in the order above, then
  // drops what still waits.
  ~Impl() {
    stop();
    join_pools();
  }

  // No thread takes another job after this.
  void stop() {
    guards.clear();
    for (auto& c : io) c->stop();
    requests.stop();
    casino.stop();
    blocking.stop();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }

  void join_pools() {
    requests.join();
    casino.join();
    blocking.join();
  }

  // Declared in reverse order of their end (see above).
  std::vector<std::unique_ptr<asio::io_context>> io;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  asio::thread_pool blocking;
  asio::thread_pool casino;
  asio::thread_pool requests;
  asio::strand<asio::thread_pool::executor_type> serial;
  std::vector<std::thread> threads;
};

Runtime::Runtime(std::unique_ptr<Impl> impl, std::chrono::milliseconds grace)
    : impl_(std::move(impl)), grace_(grace) {
  conn::install_request_pool(impl_->requests.get_executor());
}

Runtime::~Runtime() {
  conn::uninstall_request_pool();
  impl_->stop();
  // A pool job cannot be interrupted (a request to the home service may
  // take its whole 20 s, a request may wait on a busy database), and the
  // process must not wait for it: give the jobs a moment, then leave the
  // pools, and the contexts their jobs report back to, to the end of the
  // process.
  auto joined = std::make_shared<std::promise<void>>();
  auto done = joined->get_future();
  std::thread([impl = impl_.get(), joined] {
    impl->join_pools();
    joined->set_value();
  }).detach();
  if (done.wait_for(grace_) != std::future_status::ready) (void)impl_.release();
}

Result<std::unique_ptr<Runtime>> Runtime::build(unsigned workers, std::chrono::milliseconds grace) {
  if (workers == 0) workers = usable_processors();
  try {
    auto impl = std::make_unique<Impl>(workers);
    for (auto& c : impl->io) impl->threads.emplace_back([io = c.get()] { io->run(); });
    return std::unique_ptr<Runtime>(new Runtime(std::move(impl), grace));
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).context("building the task runtime"));
  }
}

asio::any_io_executor Runtime::executor() { return impl_->io.front()->get_executor(); }

std::vector<asio::io_context*> Runtime::io_contexts() {
  std::vector<asio::io_context*> all;
  for (auto& c : impl_->io) all.push_back(c.get());
  return all;
}

asio::io_context& Runtime::context() { return *impl_->io.front(); }
asio::any_io_executor Runtime::blocking() { return impl_->blocking.get_executor(); }
asio::any_io_executor Runtime::requests() { return impl_->requests.get_executor(); }
asio::any_io_executor Runtime::serial() { return impl_->serial; }
asio::any_io_executor Runtime::casino() { return impl_->casino.get_executor(); }

Status Runtime::block_on(asio::awaitable<Status> task) {
  std::promise<Status> done;
  auto result = done.get_future();
  asio::co_spawn(*impl_->io.front(), std::move(task), [&done](std::exception_ptr e, Status status) {
    if (!e) {
      done.set_value(std::move(status));
      return;
    }
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& error) {
      done.set_value(fail(Error(error.what()).context("the server stopped unexpectedly")));
    } catch (...) {
      done.set_value(fail(Error("the server stopped unexpectedly")));
    }
  });
  return result.get();
}

}  // namespace qev::app
