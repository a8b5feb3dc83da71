#include "quic/detail/cid_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>
#include <vector>

namespace qev::quic::detail {
namespace {

CidKey key(std::uint64_t head, std::uint8_t tail, std::size_t len = kCidLength) {
  std::array<std::uint8_t, NGTCP2_MAX_CIDLEN> b{};
  std::memcpy(b.data(), &head, sizeof head);
  b[len - 1] = tail;
  return CidKey(b.data(), len);
}

// Against a plain map, through growth, shrinking and removals in the middle
// of probe runs: keys that share their first eight bytes share a home slot,
// so runs form and wrap around the end of the table.
TEST(CidTableTest, AgreesWithAMapThroughGrowthAndRemovals) {
  std::mt19937 rng(7);
  CidTable<int> table;
  std::map<std::pair<std::uint64_t, int>, int> model;
  const auto some_key = [&] {
    // Few heads, many tails: long shared runs.
    return std::pair<std::uint64_t, int>(rng() % 40, static_cast<int>(rng() % 60));
  };
  for (int step = 0; step < 200'000; ++step) {
    const auto [head, tail] = some_key();
    const CidKey k = key(head, static_cast<std::uint8_t>(tail));
    // Insertions win early (the table grows), removals later (it shrinks).
    const bool add = step < 100'000 ? rng() % 3 != 0 : rng() % 3 == 0;
    if (add) {
      table.set(k, step);
      model[{head, tail}] = step;
    } else {
      EXPECT_EQ(table.erase(k), model.erase({head, tail}) == 1);
    }
    ASSERT_EQ(table.size(), model.size());
    if (step % 997 == 0) {
      for (std::uint64_t h = 0; h < 40; ++h) {
        for (int t = 0; t < 60; ++t) {
          const auto it = model.find({h, t});
          const int* got = table.find(key(h, static_cast<std::uint8_t>(t)));
          ASSERT_EQ(got != nullptr, it != model.end()) << h << " " << t;
          if (got) {
            ASSERT_EQ(*got, it->second);
          }
        }
      }
    }
  }
}

TEST(CidTableTest, LengthIsPartOfTheKeyAndEraseIfChecksTheValue) {
  CidTable<int> table;
  table.set(key(1, 9, 16), 1);
  table.set(key(1, 9, 8), 2);
  EXPECT_EQ(*table.find(key(1, 9, 16)), 1);
  EXPECT_EQ(*table.find(key(1, 9, 8)), 2);
  EXPECT_EQ(table.find(key(1, 9, 12)), nullptr);
  // Another connection's entry under that ID stays.
  EXPECT_FALSE(table.erase_if(key(1, 9, 16), [](int v) { return v == 7; }));
  EXPECT_TRUE(table.erase_if(key(1, 9, 16), [](int v) { return v == 1; }));
  EXPECT_EQ(table.find(key(1, 9, 16)), nullptr);
  EXPECT_EQ(*table.find(key(1, 9, 8)), 2);
}

// The IDs a client chooses go in maps hashed under a key of their own: IDs
// made to collide (all twenty bytes alike but the last two, as they would
// under a hash of their first bytes) still spread over the buckets, and a
// second map, as another endpoint's, hashes them otherwise.
TEST(CidHashTest, ChosenIdsThatShareTheirBytesStillSpreadAndEachMapHasItsOwnKey) {
  constexpr std::size_t kIds = 4096;
  std::unordered_map<CidKey, int, CidHash> chosen;
  const CidHash other;
  std::array<std::uint8_t, NGTCP2_MAX_CIDLEN> b{};
  b.fill(0xAB);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < kIds; ++i) {
    b[18] = static_cast<std::uint8_t>(i >> 8);
    b[19] = static_cast<std::uint8_t>(i);
    const CidKey k(b.data(), b.size());
    chosen.emplace(k, static_cast<int>(i));
    if (other(k) != chosen.hash_function()(k)) ++differ;
  }
  std::size_t longest = 0;
  for (std::size_t bucket = 0; bucket < chosen.bucket_count(); ++bucket) {
    longest = std::max(longest, chosen.bucket_size(bucket));
  }
  // Spread at random, 4,096 IDs over as many buckets leave none with more
  // than about seven; aimed, they would all share one.
  EXPECT_LE(longest, 16u);
  EXPECT_GE(chosen.bucket_count(), kIds);
  EXPECT_EQ(differ, kIds);
}

}  // namespace
}  // namespace qev::quic::detail
