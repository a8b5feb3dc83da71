#include "quic/post_batch.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <gtest/gtest.h>

#include "platform/thread_priority.hpp"

#include <array>
#include <memory>
#include <string>
#include <thread>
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
  EXPECT_EQ(ran, (std::vector<std::string>{"a1 first", "a2", "a1 second"}))
      << "the one hand-off to a runs every piece for a's strands there and then, in the order they came";
  EXPECT_EQ(b.poll_one(), 1u);
  EXPECT_EQ(ran.back(), "b1") << "a lone piece goes straight to its strand";
  a.poll();
  b.poll();

  post_batched(b1, note("unbatched"));
  b.restart();
  EXPECT_EQ(b.poll(), 1u);
  EXPECT_EQ(ran.back(), "unbatched");
}

// A context run by one thread alone needs no strands: the pieces for the
// context itself run inside its one hand-off as well.
TEST(PostBatch, PiecesForTheContextItselfRunInsideItsHandOff) {
  asio::io_context a;
  auto s = asio::make_strand(a);
  std::vector<std::string> ran;
  const auto note = [&](const char* what) { return Work([&ran, what] { ran.push_back(what); }); };
  {
    PostBatch batch;
    post_batched(a.get_executor(), note("first"));
    post_batched(s, note("strand"));
    post_batched(a.get_executor(), note("second"));
  }
  EXPECT_EQ(a.poll_one(), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "strand", "second"}));
}

// A batch's work is member-facing until the writes it starts are made,
// which its context makes in the turns queued behind it (a connection's
// packets, then the socket's send); what a background thread batches is
// never member-facing. Work posted outside a batch is the caller's own.
TEST(PostBatch, MarksItsWorkMemberFacingUntilTheWritesItStartsAreMade) {
  asio::io_context a;
  bool during = false, packets = false, sent = false;
  {
    PostBatch batch;
    post_batched(a.get_executor(), Work([&] {
      during = platform::foreground_active();
      asio::post(a, [&] {
        packets = platform::foreground_active();
        asio::post(a, [&] { sent = platform::foreground_active(); });
      });
    }));
    post_batched(a.get_executor(), Work([] {}));
  }
  EXPECT_TRUE(platform::foreground_active()) << "from the hand-off on";
  a.run();
  EXPECT_TRUE(during);
  EXPECT_TRUE(packets);
  EXPECT_TRUE(sent);
  EXPECT_FALSE(platform::foreground_active());

  std::thread([&] {
    ASSERT_TRUE(platform::make_background_thread());
    {
      PostBatch batch;
      post_batched(a.get_executor(), Work([] {}));
    }
    EXPECT_FALSE(platform::foreground_active());
    platform::end_background_thread();
    a.restart();
    EXPECT_EQ(a.poll(), 1u) << "the piece alone: nothing held behind it";
  }).join();
  post_batched(a.get_executor(), Work([] {}));
  EXPECT_FALSE(platform::foreground_active());
  a.restart();
  a.run();
}

// Small pieces live inside the Work, large ones apart: either way what a
// piece holds lives exactly as long as the Work that carries it, through
// moves, and runs where it ends up.
TEST(PostBatch, AWorkHoldsWhatItCarriesUntilItGoesInlineOrNot) {
  const auto token = std::make_shared<int>(0);
  std::array<char, 256> bulk{};
  bulk[7] = 3;
  std::vector<Work> works;
  works.emplace_back([token] { ++*token; });                                          // inline
  works.emplace_back([token, bulk] { *token += bulk[7]; });                           // apart
  works.emplace_back([token, tail = std::vector<int>(100, 1)] { *token += tail[99]; });  // inline, owns memory
  EXPECT_EQ(token.use_count(), 4);
  std::vector<Work> moved;
  for (Work& w : works) moved.push_back(std::move(w));
  Work again;
  again = std::move(moved[1]);
  EXPECT_FALSE(moved[1]);
  EXPECT_TRUE(again);
  EXPECT_EQ(token.use_count(), 4) << "moves neither copy nor drop what a piece holds";
  moved[0]();
  again();
  moved[2]();
  EXPECT_EQ(*token, 5);
  works.clear();
  moved.clear();
  EXPECT_EQ(token.use_count(), 2) << "only `again` still holds it";
  again = Work();
  EXPECT_EQ(token.use_count(), 1);

  asio::io_context a;
  post_batched(a.get_executor(), Work([token] { *token = 42; }));
  EXPECT_EQ(a.poll(), 1u);
  EXPECT_EQ(*token, 42);
  EXPECT_EQ(token.use_count(), 1);
}

}  // namespace
}  // namespace qev::quic
