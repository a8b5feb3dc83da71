/*
 * Tests the equity estimate, a bot's average share of the pot over random deals, against a slow
 * reference that makes the same draws. Both run on streams with equal seeds, so results and stream
 * positions must match exactly, which fixes the order of draws as well as the odds. The remaining
 * tests cover inputs that need no draws, a board everyone plays, and a known matchup.
 */
#include "poker/bots/equity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "poker/card_text.hpp"
#include "poker/reference_eval.hpp"
#include "poker/seeds.hpp"

namespace qev::poker::bots {
namespace {

using poker::testing::filled_seed;

using poker::testing::cards;

// The estimate as the rule reads, with plain lists and the reference
// evaluator (Omaha: the best of every two hole and three board cards).
double literal_equity(bool omaha, const std::vector<Card>& hole, const std::vector<Card>& board, std::uint64_t n,
                      std::uint64_t t, FairStream& stream) {
  // The deck starts in ascending card order without the known cards. The swaps work on positions,
  // so another starting order would deal other cards from the same stream.
  std::vector<Card> deck;
  for (std::uint8_t c = 0; c < 52; ++c) {
    const Card card{c};
    if (std::find(hole.begin(), hole.end(), card) == hole.end() &&
        std::find(board.begin(), board.end(), card) == board.end()) {
      deck.push_back(card);
    }
  }
  // Cards dealt per trial: with three opponents holding two each and three cards on the board, 3 x
  // 2 + 2 = 8.
  const std::size_t h = hole.size(), need = n * h + (5 - board.size());
  auto value = [&](const std::vector<Card>& mine, const std::vector<Card>& full) -> std::uint32_t {
    if (!omaha) {
      std::vector<Card> all = mine;
      all.insert(all.end(), full.begin(), full.end());
      return poker::testing::reference_value(all);
    }
    // Exactly two hole cards and three board cards count: 6 pairs times 10 triples make 60 hands
    // for four hole cards and a full board.
    std::uint32_t best = 0;
    for (std::size_t a = 0; a < mine.size(); ++a)
      for (std::size_t b = a + 1; b < mine.size(); ++b)
        for (std::size_t c = 0; c < full.size(); ++c)
          for (std::size_t d = c + 1; d < full.size(); ++d)
            for (std::size_t e = d + 1; e < full.size(); ++e)
              best = std::max(best, poker::testing::reference_value(
                                        std::vector<Card>{mine[a], mine[b], full[c], full[d], full[e]}));
    return best;
  };
  double sum = 0;
  for (std::uint64_t trial = 0; trial < t; ++trial) {
    // A partial shuffle: it settles only the first need positions, with one draw for each.
    for (std::size_t i = 0; i < need; ++i) std::swap(deck[i], deck[i + stream.below(deck.size() - i)]);
    std::vector<Card> full = board;
    // Opponents' hands take the first n * h cards, and the missing board cards follow them.
    // Changing this layout would change the result for a given seed.
    full.insert(full.end(), deck.begin() + n * h, deck.begin() + need);
    const std::uint32_t mine = value(hole, full);
    std::uint32_t best = 0, ties = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t v = value({deck.begin() + k * h, deck.begin() + (k + 1) * h}, full);
      best = std::max(best, v);
      // Counts opponents level with the bot even when another beats both; that is harmless, as
      // ties is used only when the best opposing hand equals the bot's.
      ties += v == mine;
    }
    // A win earns the whole pot, a tie an equal share: level with two opponents gives 1 / 3.
    sum += best < mine ? 1.0 : best == mine ? 1.0 / (ties + 1) : 0.0;
  }
  return sum / t;
}

// The reference keeps one deck across trials, each trial's swaps applying
// to the order the last one left.
TEST(Equity, FollowsTheRuleDrawForDraw) {
  const struct {
    bool omaha;
    const char* hole;
    const char* board;
    std::uint64_t opponents, trials;
  } cases[] = {
      {false, "Ah Ad", "", 1, 200},       {false, "7c 2d", "Ks 9s 4h", 3, 150},
      {false, "Qh Jh", "Th 9c 2h 3d", 2, 150}, {false, "5c 5d", "5h 9c 2h 3d Kc", 5, 100},
      {true, "Ah Ad Kh Qc", "", 2, 60},   {true, "9s 8s 7d 6d", "Ts 2s Jc", 1, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hole) + " / " + c.board);
    FairStream a(filled_seed(9)), b(filled_seed(9));
    const double got = equity(c.omaha, cards(c.hole), cards(c.board), c.opponents, c.trials, a);
    // Compared without tolerance, so a single trial dealt or scored differently shows up.
    EXPECT_EQ(got, literal_equity(c.omaha, cards(c.hole), cards(c.board), c.opponents, c.trials, b));
    EXPECT_EQ(a.next_u32(), b.next_u32());  // the same words were consumed
  }
}

TEST(Equity, EdgeCasesDrawNothing) {
  // The second stream is never drawn from, so comparing next words at the end reveals any draw
  // equity made. With no opponents the bot wins outright; when the deck cannot cover the deal, the
  // result is an even share among the twelve players.
  FairStream s(filled_seed(1)), untouched(filled_seed(1));
  EXPECT_EQ(equity(false, cards("Ah Ad"), {}, 0, 500, s), 1.0);
  // Omaha before the flop with 11 opponents needs 44 + 5 = 49 of 48 cards.
  EXPECT_EQ(equity(true, cards("Ah Ad Kh Kd"), {}, 11, 500, s), 1.0 / 12);
  EXPECT_EQ(s.next_u32(), untouched.next_u32());
}

TEST(Equity, EveryoneTiesOnABoardThatPlays) {
  FairStream s(filled_seed(2));
  // The board is a royal flush, so all three players tie in every trial. Adding 1/3 fifty times
  // may round, hence the comparison with a small tolerance.
  EXPECT_DOUBLE_EQ(equity(false, cards("2c 3d"), cards("Ah Kh Qh Jh Th"), 2, 50, s), 1.0 / 3);
}

TEST(Equity, AcesAgainstOneHand) {
  FairStream s(filled_seed(4));
  // Aces win about 85% against a random hand. With 4000 trials the standard error is near 0.006,
  // so the bounds leave about five of them on either side, and the fixed seed keeps the result
  // repeatable.
  const double e = equity(false, cards("As Ah"), {}, 1, 4000, s);
  EXPECT_GT(e, 0.82);
  EXPECT_LT(e, 0.88);
}

}  // namespace
}  // namespace qev::poker::bots
