/*
 * Checks the dragon slot game: whole rounds against reference texts, then its bets, growth stages,
 * pools and prices one by one. text_of turns an outcome into the reference form, with the shorter
 * all-in form handled first. The later tests run dragon::play over many nonces and compare fields
 * of the same outcome with each other, so they hold for whatever the stream deals. A seeded round
 * with a full board covers the grand jackpot.
 */
#include "poker/casino/dragon.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"

namespace qev::poker::casino {
namespace {

using testing::number;

// The order is mini, minor, major, grand; the full board test relies on the grand being last.
constexpr dragon::Pools kPools = {2'000, 10'000, 50'000, 250'000};

std::string fires_text(const std::vector<Fireball>& fires) {
  static constexpr const char* kTiers[] = {"mini", "minor", "major", "grand"};
  std::vector<std::string> out;
  for (const Fireball& f : fires) {
    // A fireball holds either a number of points or a jackpot tier. The names above are indexed by
    // the tier's value, so they have to stay in the order of JackpotTier.
    if (const auto* m = std::get_if<std::uint64_t>(&f.prize))
      out.push_back(fmt::format("{}:{}", f.cell, *m));
    else
      out.push_back(fmt::format("{}:{}", f.cell, kTiers[static_cast<int>(std::get<JackpotTier>(f.prize))]));
  }
  return testing::joined(out);
}

std::string text_of(const outcome::Dragon& o) {
  // An all-in round is written with just its payout and the lucky flag, so the grid and respins
  // are skipped.
  if (o.feature == Feature::all_in) return fmt::format("all_in paid={} lucky={}", o.paid, testing::bit(o.lucky));
  std::vector<std::string> wins;
  for (const DragonWin& w : o.wins) wins.push_back(fmt::format("{}:{}:{}:{}", w.symbol, w.count, w.ways, w.points));
  // A round without respins still writes a "-", which keeps the field in its place in the text.
  std::string respins = "-";
  if (o.respins) {
    const EmberRespins& r = *o.respins;
    respins = fmt::format("spins={} board={} full={} x={} pooled={} rpaid={}", r.spins.size(), fires_text(r.board),
                          testing::bit(r.full), r.x, testing::joined(r.pooled), r.paid);
  }
  return fmt::format("grid={} fires={} eggs={} wins={} reels_paid={} respins={} growth_after={} paid={} lucky={}",
                     testing::digits(o.grid), fires_text(o.fires), o.eggs, testing::joined(wins), o.reels_paid,
                     respins, o.growth_after, o.paid, testing::bit(o.lucky));
}

TEST(Dragon, RoundsMatchTheReference) {
  testing::expect_references("dragon", [](const auto& p) {
    FairStream stream = testing::stream_for(CasinoGame::dragon, number(p, "nonce"));
    const Feature feature = records::from_name<Feature>(p.at("feature")).value();
    return text_of(dragon::play_feature(number(p, "bet"), static_cast<std::uint32_t>(number(p, "growth")), kPools,
                                        feature, stream));
  });
}

TEST(Dragon, BetsAndGrowthAreChecked) {
  // 25 lies between two allowed bets; it is refused, not rounded to one of them.
  EXPECT_EQ(dragon::check_bet(25, 0).error(),
            "Rodiz Uzuroz's bets are 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000");
  EXPECT_EQ(dragon::check_bet(20, 126).error(), "the dragon can't be that grown");
  // The largest bet and the growth limit of 125 are both still accepted.
  EXPECT_TRUE(dragon::check_bet(100'000, 125).ok());
}

TEST(Dragon, StagesAndTheirMultipliers) {
  struct Case {
    std::uint32_t growth;
    const char* stage;
    std::uint64_t multiplier;
  };
  // Each stage is tried at its first and last growth, so a limit that moves by one is noticed: 19
  // is still a Hatchling, 20 is Young.
  constexpr Case kCases[] = {{0, "Hatchling", 1}, {19, "Hatchling", 1}, {20, "Young", 2},
                             {44, "Young", 2},    {45, "Adult", 3},     {79, "Adult", 3},
                             {80, "Ancient", 4},  {124, "Ancient", 4},  {125, "Elder", 5}};
  for (const Case& c : kCases) {
    EXPECT_EQ(dragon::stage_name(c.growth), c.stage) << c.growth;
    EXPECT_EQ(dragon::stage_multiplier(c.growth), c.multiplier) << c.growth;
  }
}

TEST(Dragon, PoolsAndPrices) {
  EXPECT_EQ(dragon::new_pools(), kPools);
  // At 10,000 the mini share is 5, so 100 would give 0.05; a share from a real bet comes to at
  // least 1, and a bet of 0 adds nothing.
  EXPECT_EQ(dragon::pool_shares(100), (dragon::Pools{1, 1, 1, 1}));
  EXPECT_EQ(dragon::pool_shares(10'000), (dragon::Pools{5, 10, 15, 20}));
  EXPECT_EQ(dragon::pool_shares(0), (dragon::Pools{0, 0, 0, 0}));
  EXPECT_EQ(dragon::feature_price(100, Feature::all_in), 5'000u);
  EXPECT_EQ(dragon::feature_price(20, Feature::bonus), 1'231u);  // 1231.0
  EXPECT_EQ(dragon::feature_price(50, Feature::super), 9'224u);  // 9223.5 rounds up
}

// The trigger, growth and respins rules, read back from many rounds.
TEST(Dragon, TriggersGrowthAndRespins) {
  // Each play below gets a new stream for the same nonce, so that it starts from the first draw
  // and not where the play before it stopped.
  for (std::uint64_t nonce = 0; nonce < 400; ++nonce) {
    FairStream natural = testing::stream_for(CasinoGame::dragon, nonce);
    // Growth starts one short of its limit of 125, so a single egg reaches it and further eggs
    // must not go past it.
    const auto o = dragon::play(100, 124, kPools, dragon::Trigger::natural, 1, natural);
    const unsigned balls = static_cast<unsigned>(std::count(o.grid.begin(), o.grid.end(), dragon::kFireball));
    EXPECT_EQ(o.fires.size(), balls);
    // Six fireballs are the trigger. They start the respins and, as the next check shows, set the
    // growth back to 0.
    EXPECT_EQ(o.respins.has_value(), balls >= 6);
    EXPECT_EQ(o.growth_after, balls >= 6 ? 0u : std::min(124u + o.eggs, 125u));

    FairStream forced = testing::stream_for(CasinoGame::dragon, nonce);
    const auto f = dragon::play(20, 0, kPools, dragon::Trigger::forced, 3, forced);
    ASSERT_TRUE(f.respins.has_value());
    const EmberRespins& r = *f.respins;
    // The board has 15 cells. Filling it may end the respins early, so the check for three empty
    // ones below skips that case.
    EXPECT_EQ(r.full, r.board.size() == 15);
    // Three empty respins in a row end them, unless the board filled.
    if (!r.full) {
      ASSERT_GE(r.spins.size(), 3u);
      for (std::size_t i = r.spins.size() - 3; i < r.spins.size(); ++i) EXPECT_TRUE(r.spins[i].empty());
    }
    // The factor 3 passed to play is already part of x, so the payout below multiplies x by the
    // bet of 20 and not by 3 again.
    EXPECT_EQ(r.x % 3, 0u);
    std::uint64_t shares = 0;
    for (std::uint64_t s : r.pooled) shares += s;
    EXPECT_EQ(r.paid, r.x * 20 + shares);

    FairStream refused = testing::stream_for(CasinoGame::dragon, nonce);
    const auto n = dragon::play(20, 0, kPools, dragon::Trigger::refused, 1, refused);
    // A refused trigger must stay below the six fireballs that would start the respins.
    EXPECT_LT(n.fires.size(), 6u);
  }
}

TEST(Dragon, AFullBoardPaysTheGrandOnceAndJackpotsAreListed) {
  FairStream stream = testing::stream_for(CasinoGame::dragon, 1061);  // the reference's full board
  const auto o = dragon::play_feature(50'000, 30, kPools, Feature::bonus, stream);
  ASSERT_TRUE(o.respins && o.respins->full);
  EXPECT_EQ(o.respins->pooled, (dragon::Pools{0, 0, 0, 250'000}));  // a bet of 50,000 shares whole pools
  // The list is drawn from what the respins paid out of the pools, and the grand appears in it
  // once.
  EXPECT_EQ(dragon::jackpots_won(o), std::vector{JackpotTier::grand});
  EXPECT_EQ(o.cost, dragon::feature_price(50'000, Feature::bonus));
}

}  // namespace
}  // namespace qev::poker::casino
