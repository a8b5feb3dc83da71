/*
 * Tests the row of machines whose bonus is a small game of its own, along with the features a
 * player can buy. Whole rounds are compared with references as text, and the other tests replay
 * many nonces and check rules that must hold for each. Several of them open a second stream on the
 * same nonce to see a draw before the game uses it. That works only while the game makes that draw
 * first, so moving a draw breaks these tests even if the odds stay the same.
 */
#include "poker/casino/reelrow.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"

namespace qev::poker::casino {
namespace {

using testing::feature_named;
using testing::number;

std::string text_of(const outcome::Row& o) {
  return fmt::format("grid={} wins={} scatters={} bonus={} lucky={} paid={}", o.grid ? testing::digits(*o.grid) : "-",
                     testing::line_wins(o.wins), o.scatters, testing::row_bonus_text(o.bonus), testing::bit(o.lucky),
                     o.paid);
}

TEST(ReelRow, RoundsMatchTheReference) {
  testing::expect_references("row", [](const auto& p) {
    FairStream stream = testing::stream_for(CasinoGame::reels, number(p, "nonce"));
    return text_of(reelrow::play(static_cast<std::uint8_t>(number(p, "machine")), number(p, "bet"),
                                 feature_named(p.at("feature")), stream, number(p, "pool")));
  });
}

TEST(ReelRow, TopPrizes) {
  for (const auto& t : reelrow::TOP_PRIZES) {
    if (!t.progressive) {
      // The chance is out of a billion and the prize is a multiple of the stake, so 100,000,000
      // means a tenth of the stake returned on average. The second accepted value, 99,997,500, is
      // a hair under that tenth.
      const std::uint64_t worth = t.prize * t.chance;  // per 1e9 rolls: a tenth of the stake
      EXPECT_TRUE(worth == 100'000'000 || worth == 99'997'500) << t.title;
    }
  }
  // The arguments are machine, stake and pool. A stake of 5,000 takes half the pool, while 20,000
  // takes the whole pool and no more. Machine 2 pays 500,000 times the stake even with an empty
  // pool, and stops at the largest value instead of wrapping.
  EXPECT_EQ(reelrow::top_prize(4, 5'000, 100'000'000), 50'000'000u);
  EXPECT_EQ(reelrow::top_prize(9, 20'000, 100'000'000), 100'000'000u);
  EXPECT_EQ(reelrow::top_prize(2, 100'000, 0), 50'000'000'000u);
  EXPECT_EQ(reelrow::top_prize(2, UINT64_MAX, 0), UINT64_MAX);
}

TEST(ReelRow, ChanceRoundsPlayTheBonusExactlyWhenTheirFirstDrawSaysSo) {
  for (std::uint64_t nonce = 0; nonce < 300; ++nonce) {
    FairStream peek = testing::stream_for(CasinoGame::reels, nonce);
    // 22,460 in a million is 2.246%. Peeking uses up a draw, so the round below gets a fresh
    // stream and sees the same first number.
    const bool wanted = peek.below(1'000'000) < 22'460;
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const auto o = reelrow::play(3, 100, Feature::chance, stream, 0);
    EXPECT_EQ(o.bonus.has_value(), wanted);
    EXPECT_EQ(o.scatters >= 3, wanted);
    EXPECT_EQ(o.cost, 200u);
  }
}

TEST(ReelRow, AWildRoundHasAWildMiddleReel) {
  FairStream stream = testing::stream_for(CasinoGame::reels, 4);
  const auto o = reelrow::play(0, 100, Feature::wild, stream, 0);
  ASSERT_TRUE(o.grid);
  // Characters 6 to 8 are the three cells of reel 2, the middle one, and 6 is the wild.
  EXPECT_EQ(testing::digits(*o.grid).substr(6, 3), "666");
  EXPECT_EQ(o.cost, 383u);
}

TEST(ReelRow, SuperPaysThreeTimesTheGameOrTheTopPrizeAlone) {
  for (std::uint64_t nonce = 0; nonce < 50; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const auto o = reelrow::play(5, 200, Feature::super, stream, 0);
    ASSERT_TRUE(o.bonus);
    EXPECT_EQ(o.bonus->times, 3u);
    // A top prize replaces the tripled win and is not added to it, though the multiplier still
    // reads 3.
    EXPECT_EQ(o.paid, o.bonus->top > 0 ? o.bonus->top : 3 * o.bonus->won);
    EXPECT_EQ(o.cost, 36'000u);
  }
}

TEST(ReelRow, AllOrNothingDrawsOnceAndShowsNothing) {
  for (std::uint64_t nonce = 0; nonce < 50; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const auto o = reelrow::play(1, 100, Feature::all_in, stream, 0);
    EXPECT_FALSE(o.grid || o.bonus);
    EXPECT_EQ(o.paid, o.lucky ? 250'000u : 0u);
    // One draw settles the round: 2,500 times the stake or nothing. A second draw would shift
    // later results on the same stream.
    EXPECT_EQ(stream.counter(), 1u);
  }
}

TEST(ReelRow, GameEdges) {
  // The cargo's multiplier by its one draw.
  for (std::uint64_t nonce = 0; nonce < 100; ++nonce) {
    FairStream peek = testing::stream_for(CasinoGame::reels, nonce);
    const std::uint64_t x = peek.below(10'000);
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const auto cargo = std::get<rowgame::Cargo>(reelrow::spin(2, 100, stream));
    // Low draws reach the cap of 72,000: draws 0 to 159 do, and 160 gives 11,590,000 / 161 =
    // 71,987. The highest draw, 9,999, gives 1,159, the floor checked next.
    EXPECT_EQ(cargo.x100, std::min<std::uint64_t>(11'590'000 / (x + 1), 72'000));
    EXPECT_GE(cargo.x100, 1'159u);
  }
  // A tower toppled twice at the start keeps its first multiplier.
  for (std::uint64_t nonce = 0; nonce < 3'000; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const auto tower = std::get<rowgame::Tower>(reelrow::spin(11, 100, stream));
    // Two tiers with the second not cleared mean that the first fall was saved and the next one
    // ended the game. The win is then 518, x5.18 on 100 chips. Both checks here depend on the
    // outcome, so a wide range of nonces is tried.
    if (tower.tiers.size() == 2 && !tower.tiers[1].cleared) {
      EXPECT_TRUE(tower.tiers[0].saved);
      EXPECT_EQ(tower.won, 518u);
    }
    const std::size_t cleared =
        std::count_if(tower.tiers.begin(), tower.tiers.end(), [](const auto& t) { return t.cleared; });
    if (cleared == 6) {
      EXPECT_EQ(tower.tower, 10'750u);
    }
  }
  // A claw never takes more than six draws or three prizes.
  for (std::uint64_t nonce = 0; nonce < 300; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const auto claw = std::get<rowgame::Claw>(reelrow::spin(3, 100, stream));
    EXPECT_LE(claw.grabs.size(), 6u);
    // Extra grabs count towards the six draws but not towards the three prizes.
    EXPECT_LE(std::count_if(claw.grabs.begin(), claw.grabs.end(), [](const auto& g) { return !g.extra; }), 3);
  }
}

TEST(ReelRow, Costs) {
  EXPECT_EQ(pct_price(reelrow::row_cost_percent(Feature::mystery), 20), 1'920u);
  // The price is 383% of the stake, the same rate that makes a wild round on 100 chips cost 383.
  EXPECT_EQ(pct_price(reelrow::row_cost_percent(Feature::wild), 50), 192u);  // 191.5 rounds up
  EXPECT_EQ(reelrow::row_cost_percent(Feature::special), 0u);
}

}  // namespace
}  // namespace qev::poker::casino
