/*
 * Checks the rating updates after tournaments and hands, both built on the Elo expectation between
 * pairs of players. A tournament compares each player with all the others and averages the
 * results, while a hand compares winners with losers and weighs each pair by the big blinds at
 * stake. Players who are still provisional move twice as fast as seasoned ones. Changes are worked
 * out from the ratings before the update, and the cases list the expected values for each player
 * by position.
 */
#include "poker/rating/rating.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qev::poker::rating {
namespace {

// A player with that rating, provisional unless told otherwise.
Rating rated(double mmr, std::uint32_t tourneys = 0, std::uint32_t hands = 0) {
  // The peak starts at 1,000 or higher, so a player rated below that still has a peak of 1,000.
  return Rating{.mmr = mmr, .peak = std::max(mmr, 1000.0), .tourneys = tourneys, .hands = hands};
}
constexpr std::uint32_t kSeasoned = 6;  // tournaments after which a player is no longer provisional

TEST(Provisional, SixTournamentsOrThreeHundredHands) {
  // A tournament weighs as much as 50 hands, and 300 are needed: 5 x 50 + 49 = 299 is provisional,
  // 5 x 50 + 50 = 300 is not. The last case guards the product: 85,899,346 x 50 is 2^32 + 4, which
  // would wrap to 4 in 32 bits and make a veteran provisional again.
  const struct {
    std::uint32_t tourneys, hands;
    bool provisional;
  } cases[] = {{0, 0, true},     {5, 49, true},  {6, 0, false},  {5, 50, false}, {0, 299, true},
               {0, 300, false},  {4'294'967'295u, 0, false},    {85'899'346, 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_provisional(rated(1000, c.tourneys, c.hands)), c.provisional) << c.tourneys << "/" << c.hands;
  }
}

TEST(UpdateTourney, PublishedAndWorkedCases) {
  // Between equals the expectation is 0.5. A new player's factor of 48 gives a winner 48 x 0.5 =
  // 24, and a seasoned player's 24 gives 12. In the shared place, each of the two loses 0.5 to the
  // winner and 0 to the other, so the average over two opponents is 48 x -0.5 / 2 = -12. With
  // mixed factors the changes do not cancel out: one gains 24, the other loses 12.
  const struct {
    const char* what;
    std::vector<Rating> before;
    std::vector<std::uint64_t> places;
    std::vector<double> after;
  } cases[] = {
      {"two new players", {rated(1000), rated(1000)}, {1, 2}, {1024, 976}},
      {"the winner listed last", {rated(1000), rated(1000)}, {2, 1}, {976, 1024}},
      {"two seasoned players", {rated(1000, kSeasoned), rated(1000, kSeasoned)}, {1, 2}, {1012, 988}},
      // 24 × (1 − 1 / (1 + 10^(−200/400))) = 5.766074...
      {"the favourite wins", {rated(1200, kSeasoned), rated(1000, kSeasoned)}, {1, 2}, {1205.766074, 994.233926}},
      {"the favourite loses", {rated(1200, kSeasoned), rated(1000, kSeasoned)}, {2, 1}, {1181.766074, 1018.233926}},
      // The two sharing second place score 0.5 against each other.
      {"a shared place", {rated(1000), rated(1000), rated(1000)}, {1, 2, 2}, {1024, 988, 988}},
      {"everyone level", {rated(1000), rated(1000), rated(1000)}, {1, 1, 1}, {1000, 1000, 1000}},
      {"a new player against a seasoned one", {rated(1000), rated(1000, kSeasoned)}, {1, 2}, {1024, 988}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Rating> ratings = c.before;
    update_tourney(ratings, c.places);
    for (std::size_t i = 0; i < ratings.size(); ++i) {
      EXPECT_NEAR(ratings[i].mmr, c.after[i], 1e-6) << "player " << i;
      // The tournament is counted even where the rating stays the same, as when everyone is level,
      // and the count of hands is left alone.
      EXPECT_EQ(ratings[i].tourneys, c.before[i].tourneys + 1);
      EXPECT_EQ(ratings[i].hands, c.before[i].hands);
      EXPECT_EQ(ratings[i].peak, std::max(c.before[i].peak, ratings[i].mmr));
    }
  }
}

TEST(UpdateTourney, ChangesFromTheRatingsBeforeTheUpdate) {
  // Player 0 moves first in list order; if its new rating fed the others'
  // expectations, the changes would no longer cancel out.
  std::vector<Rating> ratings = {rated(1500, kSeasoned), rated(1100, kSeasoned), rated(900, kSeasoned),
                                 rated(1300, kSeasoned)};
  // Places belong to players by position, so player 1 wins and the favourite, player 0, comes
  // last.
  update_tourney(ratings, std::vector<std::uint64_t>{4, 1, 3, 2});
  double total = 0;
  for (const Rating& r : ratings) total += r.mmr;
  // The starting ratings add up to 4,800. The sum can only hold because all four players are
  // seasoned and so share one factor.
  EXPECT_NEAR(total, 4800, 1e-9);
  EXPECT_LT(ratings[0].mmr, 1500);
  EXPECT_GT(ratings[1].mmr, 1100);
}

TEST(UpdateHand, PublishedAndWorkedCases) {
  // A pair's weight is the smaller of the two amounts divided by 25, at most 1, and a new player's
  // factor is 10. Winning 10 against a loss of 50 gives 10 x 10/25 x 0.5 = 2. With two winners,
  // the loser gives up 5 for the 30 and 4 for the 20, which leaves 991. Someone who broke even is
  // in no pair.
  const struct {
    const char* what;
    std::vector<Rating> before;
    std::vector<double> nets;
    std::vector<double> after;
  } cases[] = {
      {"50 big blinds between equals", {rated(1000), rated(1000)}, {50, -50}, {1005, 995}},
      {"a broken-even player keeps its rating", {rated(1000), rated(1000), rated(1000)}, {50, 0, -50}, {1005, 1000, 995}},
      {"a small pot weighs less", {rated(1000), rated(1000)}, {10, -50}, {1002, 998}},
      {"the smaller side sets the weight", {rated(1000), rated(1000)}, {50, -5}, {1001, 999}},
      {"seasoned players move half as fast", {rated(1000, 0, 300), rated(1000, 0, 300)}, {50, -50}, {1002.5, 997.5}},
      {"each with its own K", {rated(1000), rated(1000, 0, 300)}, {50, -50}, {1005, 997.5}},
      // Both winners are rated against the loser as he stood before the hand.
      {"two winners", {rated(1000), rated(1000), rated(1000)}, {30, 20, -50}, {1005, 1004, 991}},
      // 10 × (1 − 1 / (1 + 10^(−200/400))) = 2.402530...
      {"the favourite wins", {rated(1200), rated(1000)}, {25, -25}, {1202.402531, 997.597469}},
      {"blinds only", {rated(1000), rated(1000), rated(1000)}, {1.5, -0.5, -1}, {1000.3, 999.9, 999.8}},
      {"no winner", {rated(1000), rated(1000)}, {0, -3}, {1000, 1000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Rating> ratings = c.before;
    update_hand(ratings, c.nets);
    for (std::size_t i = 0; i < ratings.size(); ++i) {
      EXPECT_NEAR(ratings[i].mmr, c.after[i], 1e-6) << "player " << i;
      // The hand counts for everyone at the table, also for those who broke even and for hands
      // without a winner.
      EXPECT_EQ(ratings[i].hands, c.before[i].hands + 1);
      EXPECT_EQ(ratings[i].tourneys, c.before[i].tourneys);
    }
  }
}

TEST(Updates, FloorAtZeroAndPeakNeverFalls) {
  // The loser would drop by about 5 from 3, below zero, and is held at 0. The winner still gains
  // in full, so the floor adds points to the total.
  std::vector<Rating> ratings = {Rating{.mmr = 3, .peak = 1000}, rated(3)};
  update_hand(ratings, std::vector<double>{-50, 50});
  EXPECT_EQ(ratings[0].mmr, 0);
  EXPECT_EQ(ratings[0].peak, 1000);
  // Starts from a rating of exactly 0, which must stay there after another loss.
  update_hand(ratings, std::vector<double>{-50, 50});
  EXPECT_EQ(ratings[0].mmr, 0);
  EXPECT_GT(ratings[1].mmr, 3);

  std::vector<Rating> winners = {rated(1000), rated(1000)};
  update_tourney(winners, std::vector<std::uint64_t>{1, 2});
  EXPECT_EQ(winners[0].peak, 1024);
  // A loser's peak stays where it was while the rating falls to 976.
  EXPECT_EQ(winners[1].peak, 1000);
}

TEST(Updates, TooFewOrMismatchedListsChangeNothing) {
  // Whole records are compared below, so the counts of tournaments and hands must not rise either.
  const std::vector<Rating> two = {rated(1000), rated(1200)};
  const std::vector<Rating> one = {rated(1000)};
  {
    std::vector<Rating> r = one;
    update_tourney(r, std::vector<std::uint64_t>{1});
    update_hand(r, std::vector<double>{5});
    EXPECT_EQ(r, one);
  }
  {
    std::vector<Rating> r = two;
    // Lists that are too long and too short are both refused before any player is touched. A
    // partial update would change some players and not others.
    update_tourney(r, std::vector<std::uint64_t>{1, 2, 3});
    update_tourney(r, std::vector<std::uint64_t>{1});
    update_hand(r, std::vector<double>{5});
    update_hand(r, std::vector<double>{});
    EXPECT_EQ(r, two);
  }
  std::vector<Rating> none;
  update_tourney(none, {});
  update_hand(none, {});
  EXPECT_TRUE(none.empty());
}

TEST(Updates, RatingsStayFiniteAndCountsSaturate) {
  // A stored rating that is not a number, or infinite, must not spread to
  // the other players of the update.
  std::vector<Rating> ratings = {rated(std::numeric_limits<double>::quiet_NaN()), rated(1000), rated(1000),
                                 rated(std::numeric_limits<double>::infinity())};
  // One more tournament would wrap this count to 0 and make the player look new.
  ratings[0].tourneys = std::numeric_limits<std::uint32_t>::max();
  update_tourney(ratings, std::vector<std::uint64_t>{1, 2, 3, 4});
  // Holds for the two bad ratings as well: they come out as finite numbers, so they do not stay in
  // the store.
  for (const Rating& r : ratings) {
    EXPECT_TRUE(std::isfinite(r.mmr));
    EXPECT_TRUE(std::isfinite(r.peak));
    EXPECT_GE(r.mmr, 0);
  }
  EXPECT_EQ(ratings[0].tourneys, std::numeric_limits<std::uint32_t>::max());
  // Both started at 1,000, so the better place must still lead to the higher rating despite the
  // bad values next to them.
  EXPECT_GT(ratings[1].mmr, ratings[2].mmr);
}

// A member is keyed by the user id. A bot is keyed by its level's name and the first word of its
// own name, so "Ace" and "Ace 2" at different tables share one rating.
TEST(DisplayName, RatingKeys) {
  const struct {
    const char* uid;
    const char* name;
    std::uint8_t level;
    const char* key;
  } cases[] = {
      {"Kq3v-member-id", "Someone Nice", kMemberLevel, "Kq3v-member-id"},
      {"bot:t7:4", "Nova", 4, "bot:genius:Nova"},
      {"bot:t7:20", "Ace 2", 1, "bot:regular:Ace"},
      {"bot:t7:0", "Ace", 1, "bot:regular:Ace"},
      {"bot:bj7:3", "Blaze", 0, "bot:rookie:Blaze"},
      {"bot:x", "  Hex\u3000the Third", 2, "bot:hard:Hex"},
      {"bot:x", "Rook", 3, "bot:shark:Rook"},
      {"bot:x", "", 0, "bot:rookie:"},
      {"bot:x", "   ", 0, "bot:rookie:   "},  // no word at all: the whole name
      {"odd-level", "Ace", 6, "odd-level"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_name(c.uid, c.name, c.level), c.key) << c.name;
  EXPECT_EQ(first_word("Ace 2"), "Ace");
}

}  // namespace
}  // namespace qev::poker::rating
