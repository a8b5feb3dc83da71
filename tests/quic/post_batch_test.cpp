#include "quic/post_batch.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <gtest/gtest.h>

#include <array>
#include <memory>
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

// A token handed to a batch lives until every context's hand-off has run
// its pieces, and no longer; a batch that hands nothing over drops it at
// its end, and without a batch it is dropped at once. An inner batch hands
// it to the outermost.
TEST(PostBatch, KeepsATokenUntilEachContextHasRunItsPieces) {
  asio::io_context a, b;
  auto s = asio::make_strand(b);
  std::weak_ptr<int> kept;
  bool during_a = false, during_b = false;
  {
    PostBatch batch;
    {
      PostBatch inner;
      auto token = std::make_shared<int>(0);
      kept = token;
      keep_until_run(std::move(token));
      post_batched(a.get_executor(), Work([&] { during_a = !kept.expired(); }));
    }
    post_batched(s, Work([&] { during_b = !kept.expired(); }));
    post_batched(b.get_executor(), Work([] {}));
    EXPECT_FALSE(kept.expired()) << "the batch keeps it until it hands over";
  }
  EXPECT_FALSE(kept.expired());
  EXPECT_EQ(a.poll(), 1u);
  EXPECT_TRUE(during_a);
  EXPECT_FALSE(kept.expired()) << "the other context's pieces have not run";
  EXPECT_EQ(b.poll(), 1u);
  EXPECT_TRUE(during_b);
  EXPECT_TRUE(kept.expired()) << "every hand-off has run";

  {
    PostBatch batch;
    auto token = std::make_shared<int>(0);
    kept = token;
    keep_until_run(std::move(token));
  }
  EXPECT_TRUE(kept.expired()) << "a batch that handed nothing over";

  {
    auto token = std::make_shared<int>(0);
    kept = token;
    keep_until_run(std::move(token));
    EXPECT_TRUE(kept.expired()) << "no batch";
  }

  // The lone piece of a context goes in a hand-off of its own, so that the
  // token stays with it.
  {
    PostBatch batch;
    auto token = std::make_shared<int>(0);
    kept = token;
    keep_until_run(std::move(token));
    post_batched(a.get_executor(), Work([&] { during_a = !kept.expired(); }));
  }
  during_a = false;
  a.restart();
  EXPECT_EQ(a.poll(), 1u);
  EXPECT_TRUE(during_a);
  EXPECT_TRUE(kept.expired());
}

// A hand-over in the middle of a batch posts what it holds so far, one
// hand-off per context with its tokens, and keeps the batch open: what
// comes after waits for the next hand-over or the end, and the count of
// its frames starts afresh. Without a batch it does nothing.
TEST(PostBatch, AHandOverPostsWhatIsHeldSoFarAndKeepsTheBatchOpen) {
  asio::io_context a;
  std::vector<std::string> ran;
  const auto note = [&](const char* what) { return Work([&ran, what] { ran.push_back(what); }); };
  PostBatch::hand_over();
  std::weak_ptr<int> kept;
  {
    PostBatch batch;
    post_batched(a.get_executor(), note("first"));
    post_batched(a.get_executor(), note("second"));
    EXPECT_EQ(PostBatch::count_one(), 1u);
    {
      auto token = std::make_shared<int>(1);
      kept = token;
      keep_until_run(std::move(token));
    }
    PostBatch::hand_over();
    EXPECT_TRUE(PostBatch::active());
    EXPECT_EQ(PostBatch::count_one(), 1u) << "the count starts afresh";
    post_batched(a.get_executor(), note("third"));
    EXPECT_FALSE(kept.expired()) << "the token goes with the hand-off it was handed";
    EXPECT_EQ(a.poll(), 1u) << "one hand-off for what was held";
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(kept.expired());
    a.restart();
    EXPECT_EQ(a.poll(), 0u) << "the third waits for the batch";
    a.restart();
  }
  EXPECT_EQ(a.poll(), 1u);
  EXPECT_EQ(ran.back(), "third");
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
