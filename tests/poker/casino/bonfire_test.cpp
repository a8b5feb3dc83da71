/*
 * Tests the draw that hands out a pool of chips as prizes to entrants who hold embers. Nobody wins
 * twice, and what the filled prizes don't take is carried on as rollover. draw builds the whole
 * record, while pick_winners takes just the seed, one number per entrant and the pool.
 */
#include "poker/casino/bonfire.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "fixture.hpp"

namespace qev::poker::casino {
namespace {

using testing::number;

// Parses uid:embers pairs separated by commas. The text must be well formed, as stoull throws when
// no number follows the colon.
std::vector<stored::BonfireEntry> entries_of(std::string_view list) {
  std::vector<stored::BonfireEntry> out;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    const std::size_t colon = item.find(':');
    const std::string uid(item.substr(0, colon));
    out.push_back({uid, "name of " + uid, std::stoull(std::string(item.substr(colon + 1)))});
    // npos + 1 wraps to 0, so substr would return the same text again and the loop would never
    // end; the last item therefore needs its own case.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return out;
}

std::string text_of(const stored::BonfireDraw& d) {
  static constexpr const char* kTiers[] = {"grand", "blaze", "spark"};
  std::vector<std::string> winners;
  for (const auto& w : d.winners)
    winners.push_back(fmt::format("{}:{}:{}", w.uid, w.chips, kTiers[static_cast<int>(w.tier)]));
  return fmt::format("winners={} rollover={}", testing::joined(winners), d.rollover);
}

TEST(Bonfire, DrawsMatchTheReference) {
  testing::expect_references("bonfire", [](const auto& p) {
    return text_of(
        bonfire::draw(1, 2, fair::test_seed(number(p, "seed")), number(p, "pool"), entries_of(p.at("entries"))));
  });
}

TEST(Bonfire, TheRecordCarriesWhatAnyoneNeedsToCheckIt) {
  const Seed seed = fair::test_seed(7);
  auto entries = entries_of("zed:5,amy:300,bob:0,cat:42");
  const auto d = bonfire::draw(12, 345, seed, 1'000'000, entries);
  EXPECT_EQ(d.round, 12u);
  EXPECT_EQ(d.at_ms, 345u);
  EXPECT_EQ(d.seed, seed);
  EXPECT_EQ(d.commit, fair::commit(seed));
  ASSERT_EQ(d.entries.size(), 4u);
  EXPECT_TRUE(
      std::is_sorted(d.entries.begin(), d.entries.end(), [](const auto& a, const auto& b) { return a.uid < b.uid; }));
  // The three prizes come to 700,000 of the million, and the rest, belonging to prizes nobody was
  // left to win, rolls over.
  ASSERT_EQ(d.winners.size(), 3u);  // bob holds no embers
  EXPECT_EQ(d.winners[0].chips, 500'000u);
  EXPECT_EQ(d.winners[1].chips, 100'000u);
  EXPECT_EQ(d.winners[0].name, "name of " + d.winners[0].uid);
  EXPECT_EQ(d.rollover, 300'000u);

  // The order the entries come in changes nothing.
  std::mt19937 shuffle(3);
  std::shuffle(entries.begin(), entries.end(), shuffle);
  EXPECT_EQ(bonfire::draw(12, 345, seed, 1'000'000, entries), d);
}

TEST(Bonfire, EdgeCases) {
  EXPECT_TRUE(bonfire::draw(1, 0, fair::test_seed(1), 500, entries_of("a:0,b:0")).winners.empty());
  EXPECT_EQ(bonfire::draw(1, 0, fair::test_seed(1), 500, {}).rollover, 500u);

  // Half of 1,000,001 is rounded down, and the odd chip stays in the rollover, making it 500,001.
  const auto one = bonfire::draw(1, 0, fair::test_seed(1), 1'000'001, entries_of("solo:3"));
  ASSERT_EQ(one.winners.size(), 1u);
  EXPECT_EQ(one.winners[0].tier, records::Tier::grand);
  EXPECT_EQ(one.winners[0].chips, 500'000u);
  EXPECT_EQ(one.rollover, 500'001u);

  std::string many;
  // i + 1 gives each entrant at least one ember, so it is the prizes that limit the winners to 14
  // and not the entrants.
  for (int i = 0; i < 30; ++i) many += fmt::format("{}u{}:{}", i ? "," : "", i, i + 1);
  const auto all = bonfire::draw(1, 0, fair::test_seed(2), 1'000'000, entries_of(many));
  ASSERT_EQ(all.winners.size(), 14u);
  std::set<std::string> distinct;
  for (const auto& w : all.winners) distinct.insert(w.uid);
  EXPECT_EQ(distinct.size(), 14u);
  EXPECT_EQ(all.winners[1].chips, 100'000u);
  EXPECT_EQ(all.winners[13].chips, 20'000u);
  // With every prize filled nothing is left: 500,000 + 3 x 100,000 + 10 x 20,000 is the whole
  // million.
  EXPECT_EQ(all.rollover, 0u);
}

// The grand prize of a pool past 2^64 / 5,000 is still half the pool.
TEST(Bonfire, HugePoolsPayTheirShares) {
  const std::uint64_t pool = UINT64_MAX - 1;
  // Multiplying this pool by a share of 5,000 overflows 64 bits, so the shares have to be worked
  // out some wider way.
  const auto picks = bonfire::pick_winners(fair::test_seed(1), std::vector<std::uint64_t>{1, 1}, pool);
  ASSERT_EQ(picks.size(), 2u);
  EXPECT_EQ(picks[0].chips, pool / 2);
  EXPECT_EQ(picks[1].chips, pool / 10);
}

TEST(Bonfire, SharesAddUpToThePool) {
  std::uint64_t total = 0;
  // Shares are parts of 10,000, so a larger sum would pay out more than the pool holds.
  for (const auto& p : bonfire::BONFIRE_PRIZES) total += p.share;
  EXPECT_EQ(total, 10'000u);
}

}  // namespace
}  // namespace qev::poker::casino
