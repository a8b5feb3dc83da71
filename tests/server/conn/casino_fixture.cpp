#include "casino_fixture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <chrono>
#include <thread>

#include "casino/recovery.hpp"
#include "casino/staff.hpp"
#include "poker/os_random.hpp"
#include "server/hub/casino_link.hpp"

namespace qev::conn::testing {

// The operations handed to the service are named types outside any
// anonymous namespace: the service's coroutine frames hold them.
struct RecoverCasino {
  void operator()(casino::Casino& c) const { casino::recover(c); }
};

struct HoldCasino {
  std::shared_ptr<std::promise<void>> started;
  std::shared_future<void> released;
  void operator()(casino::Casino&) const {
    started->set_value();
    released.wait();
  }
};

ConnCasinoTest::ConnCasinoTest() {
  // The casino's thread goes with the service, which the hub keeps until
  // the end: connections that end after the test still tell it of their
  // members' departures.
  auto thread = std::make_shared<asio::thread_pool>(1);
  casino::Parts parts{hub().db, hub().clock, std::make_unique<poker::SystemRandom>(), hub::casino_sender(hub_),
                      std::make_shared<casino::Staff>(false)};
  // The facts of the members at its tables, from their sessions, as
  // start-up wires them.
  parts.members = hub().facts;
  service_ = std::shared_ptr<casino::Service>(
      new casino::Service(thread->get_executor(), std::move(parts)),
      [thread](casino::Service* s) mutable {
        // The thread runs what was queued to the service and ends before
        // the service goes: the end of an operation (its step on the
        // strand, a departure told at the end) still uses it.
        thread->join();
        delete s;
        thread.reset();
      });
  run(service_->call(RecoverCasino{}));
  hub().casino.set(service_);
}

std::future<void> ConnCasinoTest::hold_casino(std::shared_future<void> released) {
  auto started = std::make_shared<std::promise<void>>();
  auto holding = started->get_future();
  // A call, as a member's request is: it shares the group of those before it.
  asio::co_spawn(
      rt_.strand(),
      [service = service_, op = HoldCasino{started, std::move(released)}]() -> asio::awaitable<void> {
        auto holding = service->call(op);
        co_await std::move(holding);
      },
      asio::detached);
  return holding;
}

bool ConnCasinoTest::casino_waits_for(std::size_t n) {
  const auto end = std::chrono::steady_clock::now() + test::scaled(std::chrono::milliseconds(20'000));
  while (service_->waiting() < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace qev::conn::testing
