#include "quic/post_batch.hpp"

#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qev::quic {
namespace {

TEST(PostBatch, EachContextGetsOneHandOffAndEachStrandItsWorkInOrder) {
  asio::io_context a, b;
  auto a1 = asio::make_strand(a), a2 = asio::make_strand(a);
  auto b1 = asio::make_strand(b);
  std::vector<std::string> ran;
  const auto note = [&](const char* what) { return Work([&ran, what] { ran.push_back(what); }); };
  {
    PostBatch batch;
    {
      PostBatch inner;  // joins the outer batch
      post_batched(a1, note("a1 first"));
    }
    post_batched(b1, note("b1"));
    post_batched(a2, note("a2"));
    post_batched(a1, note("a1 second"));
    EXPECT_TRUE(PostBatch::active());
    EXPECT_EQ(a.poll(), 0u) << "held until the batch ends";
    a.restart();  // it ran out of work
  }
  EXPECT_FALSE(PostBatch::active());
  EXPECT_EQ(a.poll_one(), 1u);
  EXPECT_TRUE(ran.empty()) << "the one hand-off to a only queued the pieces on their strands";
  a.poll();
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_LT(std::find(ran.begin(), ran.end(), "a1 first"), std::find(ran.begin(), ran.end(), "a1 second"));
  EXPECT_EQ(b.poll(), 1u) << "a lone piece goes straight to its strand";
  EXPECT_EQ(ran.back(), "b1");

  post_batched(b1, note("unbatched"));
  b.restart();
  EXPECT_EQ(b.poll(), 1u);
  EXPECT_EQ(ran.back(), "unbatched");
}

}  // namespace
}  // namespace qev::quic
