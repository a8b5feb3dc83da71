#include "quic/detail/lazy_deque.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace qev::quic::detail {
namespace {

// Move-only like the queues' waiters, and counted: every element made is
// destroyed exactly once.
struct Item {
  static inline int live = 0;
  std::unique_ptr<int> v;
  explicit Item(int x) : v(std::make_unique<int>(x)) { ++live; }
  Item(Item&& o) noexcept : v(std::move(o.v)) { ++live; }
  Item& operator=(Item&&) noexcept = default;
  ~Item() { --live; }
};

std::vector<int> contents(const LazyDeque<Item>& q) {
  std::vector<int> out;
  for (const Item& i : q) out.push_back(*i.v);
  return out;
}

// Each step: push n new elements (n > 0), pop -n (n < 0), or erase at
// position `erase_at` (when set), against a std::deque doing the same.
struct Step {
  int push_pop = 0;
  int erase_at = -1;
};

TEST(LazyDeque, KeepsArrivalOrderThroughWrapsGrowthAndErasesAndLeaksNothing) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"fill and drain", {{5}, {-5}}},
      {"the ring wraps before it grows", {{2}, {-1}, {1}, {-1}, {1}, {1}, {-3}}},
      {"growth while wrapped keeps the order", {{4}, {-3}, {3}, {3}, {-2}, {2}}},
      {"erase the front, the middle and the back", {{5}, {0, 0}, {0, 2}, {0, 2}}},
      {"erase across the wrap", {{4}, {-3}, {3}, {0, 1}, {0, 2}, {-2}}},
      {"erase the only element", {{1}, {0, 0}, {2}, {-2}}},
      {"left full at the end", {{7}, {-2}, {9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      LazyDeque<Item> q;
      std::deque<int> ref;
      int next = 0;
      for (const Step& s : c.steps) {
        if (s.erase_at >= 0) {
          auto it = q.begin();
          std::advance(it, s.erase_at);
          it = q.erase(it);
          ref.erase(ref.begin() + s.erase_at);
          if (static_cast<std::size_t>(s.erase_at) < ref.size()) {
            EXPECT_EQ(*it->v, ref[s.erase_at]);
          }
        }
        for (int i = 0; i < s.push_pop; ++i) {
          EXPECT_EQ(*q.emplace_back(next).v, next);
          ref.push_back(next++);
        }
        for (int i = 0; i < -s.push_pop; ++i) {
          EXPECT_EQ(*q.front().v, ref.front());
          q.pop_front();
          ref.pop_front();
        }
        ASSERT_EQ(contents(q), std::vector<int>(ref.begin(), ref.end()));
        ASSERT_EQ(q.size(), ref.size());
        if (!ref.empty()) {
          EXPECT_EQ(*q.back().v, ref.back());
        }
        EXPECT_EQ(Item::live, static_cast<int>(ref.size()));
      }
      LazyDeque<Item> moved = std::move(q);
      EXPECT_TRUE(q.empty());
      EXPECT_EQ(contents(moved), std::vector<int>(ref.begin(), ref.end()));
    }
    EXPECT_EQ(Item::live, 0);
  }
}

// What an idle connection's queues hold: nothing before their first
// element, two slots for one, and no more than that once a burst is over.
TEST(LazyDeque, HoldsStorageOnlyForWhatItHolds) {
  LazyDeque<Item> q;
  EXPECT_EQ(q.capacity(), 0u);
  q.emplace_back(1);
  EXPECT_EQ(q.capacity(), 2u);
  q.pop_front();
  EXPECT_EQ(q.capacity(), 2u);  // the next element needs no allocation

  for (int i = 0; i < 100; ++i) q.emplace_back(i);
  EXPECT_GE(q.capacity(), 100u);
  while (!q.empty()) q.pop_front();
  EXPECT_EQ(q.capacity(), 0u);

  for (int i = 0; i < 10; ++i) q.emplace_back(i);
  q.clear();
  EXPECT_EQ(q.capacity(), 0u);
  for (int i = 0; i < 10; ++i) q.emplace_back(i);
  for (auto it = q.begin(); it != q.end();) it = q.erase(it);
  EXPECT_EQ(q.capacity(), 0u);

  LazyDeque<Item> from;
  from.emplace_back(1);
  LazyDeque<Item> to = std::move(from);
  EXPECT_EQ(from.capacity(), 0u);
  EXPECT_EQ(Item::live, 1);
}

}  // namespace
}  // namespace qev::quic::detail
