#include "server/conn/permits.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace qev::conn {
namespace {

// Waits for a permit and keeps it in `held` (or notes a refusal with an
// empty slot); `order` records who got one, in order.
asio::awaitable<void> waiter(std::shared_ptr<Permits> permits, int who, std::vector<int>& order,
                             std::vector<std::optional<Permits::Permit>>& held) {
  auto waiting = permits->acquire();
  auto permit = co_await std::move(waiting);
  order.push_back(permit ? who : -who);
  held.push_back(std::move(permit));
}

TEST(ConnPermits, TryAcquireStopsAtTheCountAndAPermitComesBackWhenItGoes) {
  auto permits = Permits::create(2);
  auto a = permits->try_acquire();
  auto b = permits->try_acquire();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(permits->try_acquire());  // a third stream is turned away
  a.reset();
  EXPECT_EQ(permits->available(), 1u);
  auto moved = std::move(*b);  // a moved permit is still one permit
  b.reset();
  EXPECT_EQ(permits->available(), 1u);
}

TEST(ConnPermits, WaitersGetFreedPermitsFirstComeFirstServed) {
  asio::io_context io;
  auto permits = Permits::create(4);
  std::vector<int> order;
  std::vector<std::optional<Permits::Permit>> held;
  for (int who = 1; who <= 6; ++who) asio::co_spawn(io, waiter(permits, who, order, held), asio::detached);
  io.poll();
  io.restart();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));  // the fifth and sixth wait

  held[2].reset();  // one stream ends
  io.poll();
  io.restart();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(permits->available(), 0u);  // handed straight to the waiter

  permits->close();  // the connection closed: the last waiter gets none
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, -6}));
  EXPECT_FALSE(permits->try_acquire());
  held.clear();
  EXPECT_EQ(permits->available(), 4u);
}

}  // namespace
}  // namespace qev::conn
