#include "server/app/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

namespace qev::app {

struct Runtime::Impl {
  explicit Impl(unsigned workers)
      : io(static_cast<int>(workers)), guard(io.get_executor()), pool(kBlockingThreads) {}

  ~Impl() {
    stop_workers();
    pool.stop();
    pool.join();
  }

  void stop_workers() {
    guard.reset();
    io.stop();
    for (std::thread& t : threads)
      if (t.joinable()) t.join();
  }

  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  asio::thread_pool pool;
  std::vector<std::thread> threads;
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Runtime::~Runtime() {
  impl_->stop_workers();
  impl_->pool.stop();
  // A blocking job cannot be interrupted (a request to the home service may
  // take its whole 20 s), and the process must not wait for it: give the
  // jobs a moment, then leave the pool, and the context its jobs report
  // back to, to the end of the process.
  auto joined = std::make_shared<std::promise<void>>();
  auto done = joined->get_future();
  std::thread([impl = impl_.get(), joined] {
    impl->pool.join();
    joined->set_value();
  }).detach();
  if (done.wait_for(kBlockingGrace) != std::future_status::ready) (void)impl_.release();
}

Result<std::unique_ptr<Runtime>> Runtime::build(unsigned workers) {
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  try {
    auto impl = std::make_unique<Impl>(workers);
    for (unsigned i = 0; i < workers; ++i)
      impl->threads.emplace_back([io = &impl->io] { io->run(); });
    return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
  } catch (const std::system_error& e) {
    return fail(Error(e.what()).context("building the task runtime"));
  }
}

asio::any_io_executor Runtime::executor() { return impl_->io.get_executor(); }
asio::any_io_executor Runtime::blocking() { return impl_->pool.get_executor(); }
asio::io_context& Runtime::context() { return impl_->io; }

Status Runtime::block_on(asio::awaitable<Status> task) {
  std::promise<Status> done;
  auto result = done.get_future();
  asio::co_spawn(impl_->io, std::move(task), [&done](std::exception_ptr e, Status status) {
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
