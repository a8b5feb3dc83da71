/*
 * Checks baccarat from the bets to the payout. Whole coups are replayed from recorded nonces and
 * compared as text, while bet limits, card values and settlement are tested alone with chosen
 * cards. The drawing rules are then checked on thousands of coups dealt from seeded streams,
 * working out from the first cards who should have drawn.
 */
#include "poker/casino/baccarat.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::casino {
namespace {

using testing::card;
using testing::number;

// A card of baccarat value v: Two to Nine, or a Ten for 0.
Card valued(unsigned v, unsigned suit = 0) { return card(v == 0 ? 8 : v == 1 ? 12 : v - 2, suit); }

TEST(Baccarat, CoupsMatchTheReference) {
  testing::expect_references("baccarat", [](const auto& p) {
    const auto v = testing::numbers(p.at("bets"));
    const Bets bets{v[0], v[1], v[2], v[3], v[4]};
    FairStream stream = testing::stream_for(CasinoGame::baccarat, number(p, "nonce"));
    const auto o = baccarat::play(bets, stream);
    // Indexed by the winner's integer value, so the order here must follow BacWinner's.
    static constexpr const char* kWinners[] = {"player", "banker", "tie"};
    return fmt::format("player={} banker={} totals={}/{} winner={} pairs={}{} paid={}", testing::codes(o.player),
                       testing::codes(o.banker), o.player_total, o.banker_total, kWinners[static_cast<int>(o.winner)],
                       testing::bit(o.player_pair), testing::bit(o.banker_pair), o.paid);
  });
}

TEST(Baccarat, BetSetsAreChecked) {
  EXPECT_EQ(baccarat::check_bets({}).error(), "put chips on Player, Banker, Tie or a pair");
  EXPECT_TRUE(baccarat::check_bets({.banker_pair = 1}).ok());
  // The 25,000 limit is inclusive and covers Tie and the pairs; a Player bet may go far beyond it.
  EXPECT_TRUE(baccarat::check_bets({.tie = 25'000}).ok());
  EXPECT_EQ(baccarat::check_bets({.tie = 25'001}).error(), "the most on Tie or a pair is 25,000");
  EXPECT_EQ(baccarat::check_bets({.player_pair = 25'001}).error(), "the most on Tie or a pair is 25,000");
  EXPECT_TRUE(baccarat::check_bets({.player = 1'000'000}).ok());
}

TEST(Baccarat, CardValues) {
  EXPECT_EQ(baccarat::card_value(card(12)), 1u);  // Ace
  EXPECT_EQ(baccarat::card_value(card(0)), 2u);   // Two
  EXPECT_EQ(baccarat::card_value(card(7)), 9u);   // Nine
  for (unsigned r = 8; r <= 11; ++r) EXPECT_EQ(baccarat::card_value(card(r)), 0u);
  const std::vector<Card> hand = {valued(7), valued(8), valued(9)};
  // Only the last digit counts: 7 + 8 + 9 = 24 gives 4.
  EXPECT_EQ(baccarat::total(hand), 4u);
}

TEST(Baccarat, Settlements) {
  struct Case {
    const char* name;
    Bets bets;
    std::vector<Card> player, banker;
    BacWinner winner;
    std::uint64_t returned;
  };
  // The returned amount includes the stake. A Banker bet of 10 wins 9.5, floored to 9, so 19 comes
  // back; a bet of 1 wins 0 and returns just itself. On the tie, 100 becomes 900 and both 50s come
  // back, making 1,000. The pair pays 11 to 1, so 10 returns 120 although Banker wins.
  const Case kCases[] = {
      {"natural 9 over 7", {.player = 100}, {valued(4), valued(5)}, {valued(3), valued(4)}, BacWinner::player, 200},
      {"banker win pays 95%", {.banker = 10}, {valued(2), valued(3)}, {valued(3), valued(4)}, BacWinner::banker, 19},
      {"the commission floors a win of 1",
       {.banker = 1},
       {valued(2), valued(3)},
       {valued(3), valued(4)},
       BacWinner::banker,
       1},
      {"tie pays 8 to 1, lines come back",
       {.player = 50, .banker = 50, .tie = 100},
       {valued(2), valued(3)},
       {valued(1), valued(4)},
       BacWinner::tie,
       1'000},
      {"a player pair whoever wins",
       {.player_pair = 10},
       {card(3, 0), card(3, 1)},
       {valued(3), valued(4)},
       BacWinner::banker,
       120},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto s = baccarat::settle(c.bets, c.player, c.banker);
    EXPECT_EQ(s.winner, c.winner);
    EXPECT_EQ(s.returned, c.returned);
  }
}

// The third-card rules, read back from many dealt coups.
TEST(Baccarat, ThirdCardRules) {
  for (std::uint64_t nonce = 0; nonce < 3'000; ++nonce) {
    FairStream stream = testing::stream_for(CasinoGame::baccarat, nonce);
    const auto coup = baccarat::deal_coup(stream);
    // The drawing rules depend on the first two cards, so the totals leave out any third card.
    const unsigned p = baccarat::total(std::span(coup.player).first(2));
    const unsigned b = baccarat::total(std::span(coup.banker).first(2));
    SCOPED_TRACE(::testing::Message() << "player " << p << " banker " << b);
    if (p >= 8 || b >= 8) {
      EXPECT_EQ(coup.player.size() + coup.banker.size(), 4u);
      continue;
    }
    EXPECT_EQ(coup.player.size() == 3, p <= 5);
    // A Player hand of 6 or 7 stands, and Banker then draws by the same rule as Player, on 5 or
    // less.
    if (p >= 6) {
      EXPECT_EQ(coup.banker.size() == 3, b <= 5);
      continue;
    }
    // Player has 5 or less here and so holds a third card, whose value decides for Banker.
    const unsigned v = baccarat::card_value(coup.player[2]);
    // With 6, Banker draws against a third card worth 6 but stands against a 5. A total of 7
    // matches no clause, so it stands.
    const bool draws = b <= 2 || (b == 3 && v != 8) || (b == 4 && v >= 2 && v <= 7) || (b == 5 && v >= 4 && v <= 7) ||
                       (b == 6 && (v == 6 || v == 7));
    EXPECT_EQ(coup.banker.size() == 3, draws) << "third card " << v;
  }
}

}  // namespace
}  // namespace qev::poker::casino
