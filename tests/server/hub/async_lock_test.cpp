/*
 * Tests a lock for coroutines that suspends its waiters instead of blocking the thread. Several
 * coroutines ask for it on one io_context, and each poll after a release shows who got it next.
 * Ownership is a guard object, and either destroying it or calling release() passes the lock on.
 */
#include "server/hub/async_lock.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace qev::hub {
namespace {

TEST(AsyncLockTest, HoldersTakeTurnsInTheOrderTheyAsked) {
  asio::io_context io;
  auto poll = [&io] {
    io.restart();
    io.poll();
  };
  AsyncLock lock;
  std::vector<int> order;
  // Keeps the guards outside the coroutines, which end right after taking the lock, so the test
  // decides when each one lets go. They are declared after the lock and so are destroyed before
  // it.
  std::vector<std::optional<AsyncLock::Guard>> held(3);
  for (int i = 0; i < 3; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto taking = lock.lock();
          held[i].emplace(co_await std::move(taking));
          order.push_back(i);
        },
        asio::detached);
  }
  poll();
  EXPECT_EQ(order, std::vector<int>{0});  // the others wait without blocking the thread
  held[0].reset();
  poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1}));
  // Lets go by hand while the guard object lives on, where the step before destroyed it. Both ways
  // must wake the next waiter.
  held[1]->release();
  poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  held[2].reset();

  // Free again: the next one gets it at once.
  bool again = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto taking = lock.lock();
        auto guard = co_await std::move(taking);
        again = true;
      },
      asio::detached);
  poll();
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace qev::hub
