/*
 * Tests the classic reel machines, from the symbol bands through the ways pays to the two bonus
 * rounds, the wheel and the pick board. Whole rounds are compared with references as text, and the
 * parts are then called on their own with fixed grids or many nonces. Grids are stored reel by
 * reel, three cells each, and the hand-made grids below depend on that layout.
 */
#include "poker/casino/reels.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::casino {
namespace {

using testing::number;

std::string text_of(const outcome::Reels& o) {
  std::string bonus = "-";
  if (o.bonus) {
    // A bonus is either a wheel or a pick board, so what isn't the first is read as the second. An
    // inner wheel that wasn't reached is written as a dash, which keeps it apart from inner slice
    // 0.
    if (const auto* w = std::get_if<WheelBonus>(&*o.bonus)) {
      bonus = fmt::format("wheel:{}:{}:{}", w->slice, w->inner ? std::to_string(*w->inner) : "-", w->won);
    } else {
      const auto& p = std::get<PickBonus>(*o.bonus);
      bonus = fmt::format("pick:{}:{}:{}", testing::pick_tiles(p.picks), testing::bit(p.finale), p.won);
    }
  }
  return fmt::format("grid={} wins={} scatters={} bonus={} paid={}", o.grid ? testing::digits(*o.grid) : "-",
                     testing::line_wins(o.wins), o.scatters, bonus, o.paid);
}

TEST(Reels, RoundsMatchTheReference) {
  testing::expect_references("reels", [](const auto& p) {
    FairStream stream = testing::stream_for(CasinoGame::reels, number(p, "nonce"));
    return text_of(reels::play(static_cast<std::uint8_t>(number(p, "machine")), number(p, "bet"),
                               number(p, "buy") == 1, stream));
  });
}

TEST(Reels, SpinsAreChecked) {
  // 25 lies between 20 and 100,000 and is still refused, so being inside the range isn't enough.
  // With both arguments wrong, the machine is reported first.
  EXPECT_EQ(reels::check_spin(0, 25).error(), "a spin is 20 to 100000 chips");
  EXPECT_EQ(reels::check_spin(12, 25).error(), "there's no such machine");
  EXPECT_EQ(reels::check_spin(12, 100).error(), "there's no such machine");
  for (std::uint64_t stake : reels::kStakes) EXPECT_TRUE(reels::check_spin(11, stake).ok());
}

TEST(Reels, TheBandsOfEachReel) {
  struct Case {
    std::uint32_t d;
    std::uint8_t outer, middle;
  };
  // Pairs on either side of a limit pin where one symbol's band ends and the next begins. The
  // reels differ from 700 to 749: the middle reel gives the wild, 6, up to 724 and then 7, where
  // the outer reels give 7 and then 8.
  constexpr Case kCases[] = {{0, 0, 0},   {199, 0, 0}, {200, 1, 1}, {509, 2, 2}, {669, 4, 4}, {699, 5, 5},
                             {700, 7, 6}, {724, 7, 6}, {725, 8, 7}, {749, 8, 7}, {750, 8, 8}, {999, 8, 8}};
  for (const Case& c : kCases) {
    EXPECT_EQ(reels::band_symbol(0, c.d), c.outer) << c.d;
    EXPECT_EQ(reels::band_symbol(4, c.d), c.outer) << c.d;
    EXPECT_EQ(reels::band_symbol(2, c.d), c.middle) << c.d;
  }
}

TEST(Reels, WaysPays) {
  Grid15 zeros{};
  auto [wins, scatters] = reels::line_pays(zeros, 100, reels::kClassicScale);
  ASSERT_EQ(wins.size(), 1u);
  // Three matching cells on each of five reels make 3^5 = 243 ways. The pay is (100 * 243 * 928 *
  // 25 + 5000) / 10000 = 56,376, rounded to the nearest chip.
  EXPECT_EQ(wins[0], (LineWin{0, 5, 243, 56'376}));
  EXPECT_EQ(scatters, 0);

  // No symbol 0 and no wild on reel 2: symbol 0 pays nothing.
  Grid15 broken{};
  // Cells 6 to 8 are reel 2. Blanking them cuts the run from the left after two reels, and the
  // zeros on reels 3 and 4 can't make up for it.
  for (std::size_t cell = 6; cell < 9; ++cell) broken[cell] = reels::kBlank;
  EXPECT_TRUE(reels::line_pays(broken, 100, reels::kClassicScale).first.empty());

  // A wild on a middle reel completes runs of several symbols at once.
  Grid15 mixed = {0, 1, 8, 6, 8, 8, 0, 1, 8, 8, 8, 8, 7, 7, 7};
  auto [mixed_wins, mixed_scatters] = reels::line_pays(mixed, 20, reels::kClassicScale);
  ASSERT_EQ(mixed_wins.size(), 2u);
  EXPECT_EQ(mixed_wins[0], (LineWin{0, 3, 1, 9}));  // (20 * 1 * 928 * 5 + 5000) / 10000
  EXPECT_EQ(mixed_wins[1].symbol, 1);
  EXPECT_EQ(mixed_scatters, 3);
}

TEST(Reels, PickBoardsEndBustedOrWithTheFinale) {
  for (std::uint64_t nonce = 0; nonce < 300; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const PickBonus b = reels::pick_bonus(100, stream, reels::PICK_CHIPS, reels::PICK_GOLD, reels::kPickFinale);
    const auto count = [&b](PickTile::Kind k) {
      return std::count_if(b.picks.begin(), b.picks.end(), [k](const PickTile& t) { return t.kind == k; });
    };
    // The finale adds 15 times the bet of 100 to the prizes on the tiles.
    std::uint64_t won = b.finale ? 1'500 : 0;
    for (const PickTile& t : b.picks) won += t.prize;
    EXPECT_EQ(b.won, won);
    if (b.finale) {
      // Reaching the finale takes all 11 good tiles, chips, gold and lives together. Saved traps
      // may lie among the picks, but a bust can't.
      EXPECT_EQ(count(PickTile::Kind::chips) + count(PickTile::Kind::gold) + count(PickTile::Kind::life), 11);
      EXPECT_EQ(count(PickTile::Kind::busted), 0);
    } else {
      EXPECT_EQ(b.picks.back().kind, PickTile::Kind::busted);
      // Every trap before the last was saved by a life: the one to start or
      // one found.
      EXPECT_EQ(count(PickTile::Kind::saved), 1 + count(PickTile::Kind::life));
    }
  }
}

TEST(Reels, TheWheelGoesInsideOnlyFromSlice18) {
  for (std::uint64_t nonce = 0; nonce < 300; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::reels, nonce);
    const WheelBonus w = reels::wheel_bonus(100, stream);
    // The inner wheel is spun exactly when the outer one stops at slice 18, and its prize then
    // replaces the outer one. Both wheels hold multiples of the bet, looked up by slice.
    EXPECT_EQ(w.inner.has_value(), w.slice == 18);
    if (w.inner) {
      EXPECT_EQ(w.won, 100 * reels::kInnerWheel[*w.inner]);
    } else {
      EXPECT_EQ(w.won, 100 * reels::kWheel[w.slice]);
    }
  }
}

TEST(Reels, ABoughtRoundIsTheBonusAlone) {
  FairStream stream = testing::stream_for(CasinoGame::reels, 9);
  const auto o = reels::play(2, 100, true, stream);
  EXPECT_FALSE(o.grid.has_value());
  EXPECT_TRUE(o.wins.empty());
  EXPECT_EQ(o.scatters, 0);
  ASSERT_TRUE(o.bonus.has_value());
  EXPECT_TRUE(std::holds_alternative<WheelBonus>(*o.bonus));
  // No reels are spun in a bought round, so the whole payment comes from the bonus, a wheel on
  // machine 2.
  EXPECT_EQ(o.paid, std::get<WheelBonus>(*o.bonus).won);
}

}  // namespace
}  // namespace qev::poker::casino
