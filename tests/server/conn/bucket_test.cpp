#include "server/conn/bucket.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qev::conn {
namespace {

using namespace std::chrono_literals;
const Bucket::Instant t0 = Bucket::Instant{} + 1000h;

TEST(ConnBucket, StartsFullAndRefillsWithTimeUpToItsCapacity) {
  Bucket request(20, 80, t0);  // the session's request bucket
  int taken = 0;
  while (request.take(1, t0)) ++taken;
  EXPECT_EQ(taken, 80);  // the 81st request of one instant is refused

  Bucket channels(20, 80, t0);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(channels.take(4, t0));
  EXPECT_FALSE(channels.take(4, t0));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(channels.take(4, t0 + 1s)) << i;  // 20 tokens came back
  EXPECT_FALSE(channels.take(4, t0 + 1s));

  Bucket presence(0.1, 6, t0);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(presence.take(1, t0));
  EXPECT_FALSE(presence.take(1, t0 + 9s));
  EXPECT_TRUE(presence.take(1, t0 + 10s));  // one token every 10 seconds

  Bucket never_over(3, 15, t0);
  ASSERT_TRUE(never_over.take(1, t0));
  EXPECT_TRUE(never_over.take(1, t0 + 1h));
  EXPECT_DOUBLE_EQ(never_over.tokens(), 14);
}

TEST(ConnBucket, TakingExactlyWhatIsLeftSucceedsAndFractionsCount) {
  Bucket b(1, 2, t0);
  EXPECT_TRUE(b.take(1.5, t0));
  EXPECT_TRUE(b.take(0.5, t0));
  EXPECT_DOUBLE_EQ(b.tokens(), 0);
  EXPECT_FALSE(b.take(0.25, t0));
  EXPECT_DOUBLE_EQ(b.tokens(), 0);  // a refused take takes nothing
}

TEST(ConnBucket, AFailedTakeStillMovesTheRefillMark) {
  Bucket b(1, 10, t0);
  ASSERT_TRUE(b.take(10, t0));
  EXPECT_FALSE(b.take(2, t0 + 1s));  // refilled to 1, then refused
  // Only the half second since the refused take refills now, not 1.5 s.
  EXPECT_FALSE(b.take(1.6, t0 + 1500ms));
  EXPECT_TRUE(b.take(1.5, t0 + 1500ms));
}

TEST(ConnBucket, TimeGoingBackwardsRefillsNothing) {
  Bucket b(1, 10, t0);
  ASSERT_TRUE(b.take(10, t0));
  EXPECT_FALSE(b.take(1, t0 - 1h));
  EXPECT_TRUE(b.take(1, t0 + 1s));
}

TEST(ConnBucket, ARefillThatIsNotANumberFillsTheBucket) {
  // An infinite rate over no time gives 0 x infinity.
  Bucket b(std::numeric_limits<double>::infinity(), 5, t0);
  ASSERT_TRUE(b.take(5, t0));
  EXPECT_TRUE(b.take(5, t0));
}

}  // namespace
}  // namespace qev::conn
