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
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_name.hpp"
#include "server/conn/request_pool.hpp"
#include "server/hub/work_order.hpp"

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

namespace {

// The calling thread's name while the pools it builds start their threads,
// so that they take `name` (a thread takes its starter's name); then its
// own again. By their names the benchmarks, and a profiler, tell the
// server's threads apart.
class StartingAs {
 public:
  explicit StartingAs(const char* name) : own_(platform::this_thread_name()) {
    platform::name_this_thread(name);
  }
  ~StartingAs() {
    if (!own_.empty()) platform::name_this_thread(own_.c_str());
  }
  StartingAs(const StartingAs&) = delete;
  StartingAs& operator=(const StartingAs&) = delete;

 private:
  const std::string own_;
};

// A context whose handlers the runtime's end can drop before any context is
// destroyed (asio keeps that step to the destructor).
template <class Context>
struct Ending : Context {
  using Context::Context;
  // Destroys the handlers the context still holds; posting to it stays
  // safe, and what is posted then waits for the next call or the
  // destructor.
  void drop_handlers() { this->shutdown(); }
};

}  // namespace

// The end undoes the runtime in two steps: first every thread stops and
// every context drops the handlers it still holds, then the contexts are
// destroyed. A task waits by leaving its continuation with whatever it waits
// on (the file sweeper runs on the blocking pool and waits on a timer of the
// request pool; the pools' jobs report back to the I/O threads), and a
// dropped continuation hands its task's unwinding to the context the task
// runs on; the task's locals then go, and with them executors and strands
// of other contexts. All of that must happen while every context still
// exists: a strand, a timer or a posted handler that outlives its context
// touches freed memory as it goes. Dropping runs twice over all contexts,
// the request pool first (its timers hold the waits of tasks elsewhere), so
// that an unwinding handed to a context already dropped is dropped too.
// The server itself has ended before this (run.cpp): what is dropped here
// holds nothing of it.
struct Runtime::Impl {
  using Pool = Ending<asio::thread_pool>;
  using Context = Ending<asio::io_context>;

  // Each pool's threads start in its constructor, under the name that the
  // StartingAs beside it gives this thread until the pool is built.
  explicit Impl(unsigned workers)
      : blocking((StartingAs("qev-blocking"), kBlockingThreads)),
        casino(1),
        casino_guard(casino.get_executor()),
        requests((StartingAs("qev-requests"), request_threads(workers))),
        serial(asio::make_strand(requests)) {
    // One context per thread: each is told it is served by one thread, so
    // its handlers never race, and a connection pinned to it never moves.
    for (unsigned i = 0; i < workers; ++i) {
      io.push_back(std::make_unique<Context>(1));
      guards.emplace_back(io.back()->get_executor());
    }
  }

  static unsigned request_threads(unsigned workers) { return std::max(2u, workers); }

  // Joins every thread, drops every handler, then destroys the contexts.
  ~Impl() {
    stop();
    join_pools();
    drop_handlers();
  }

  // No thread takes another job after this.
  void stop() {
    guards.clear();
    casino_guard.reset();
    for (auto& c : io) c->stop();
    requests.stop();
    casino.stop();
    blocking.stop();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }

  void join_pools() {
    requests.join();
    if (casino_thread.joinable()) casino_thread.join();
    blocking.join();
  }

  // REQUIRES: every thread joined.
  void drop_handlers() {
    for (int round = 0; round < 2; ++round) {
      requests.drop_handlers();
      casino.drop_handlers();
      blocking.drop_handlers();
      for (auto& c : io) c->drop_handlers();
    }
  }

  std::vector<std::unique_ptr<Context>> io;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  Pool blocking;
  // The casino's one thread is the runtime's own, so that its background
  // pacing starts and ends in its own code, never in a thread's exit.
  Context casino;
  asio::executor_work_guard<asio::io_context::executor_type> casino_guard;
  std::thread casino_thread;
  Pool requests;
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
  if (done.wait_for(grace_) != std::future_status::ready) keep_until_exit(std::shared_ptr<Impl>(impl_.release()));
}

void keep_until_exit(std::shared_ptr<void> value) {
  static auto* const kept = new std::vector<std::shared_ptr<void>>();
  static std::mutex mu;
  std::lock_guard lock(mu);
  kept->push_back(std::move(value));
}

Result<std::unique_ptr<Runtime>> Runtime::build(unsigned workers, std::chrono::milliseconds grace) {
  if (workers == 0) workers = usable_processors();
  try {
    auto impl = std::make_unique<Impl>(workers);
    for (auto& c : impl->io) {
      impl->threads.emplace_back([io = c.get()] {
        platform::name_this_thread("qev-io");
        (void)hub::begin_member_facing_thread();
        io->run();
      });
    }
    impl->casino_thread = std::thread([casino = &impl->casino] {
      // The casino's thread is background work, ordered behind members'
      // work as server/hub/work_order.hpp says. Refused, the casino
      // runs unpaced at the others' priority, as it would anywhere else.
      (void)hub::begin_background_work();
      // By its name the benchmarks find its processor time. Named only now:
      // a thread takes its starter's name, and the thread that gives the
      // casino its turns has started.
      platform::name_this_thread("qev-casino");
      hub::run_background_work(*casino);
      hub::end_background_work();
    });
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
