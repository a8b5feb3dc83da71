/*
 * Plays a baccarat table through bets, coups and pauses at clock times the tests choose, then
 * checks the credits, booked rounds and room state. Where the result matters, a player seed is
 * searched for first by repeating the room's deal outside it until the coup has the wished shape.
 * Ticking at the room's deadline moves it from betting to results, and from there to the next
 * window.
 */
#include "poker/tables/bacroom.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/search.hpp"

namespace qev::poker::tables {
namespace bacroom_test {

using testing::accepted;
using testing::credits;
using testing::filled;
using testing::kStart;
using testing::look;
using testing::Pay;
using testing::refusal;
using testing::rounds;
namespace bac = casino::baccarat;

struct Table : testing::Table<BacRoom> {
  explicit Table(std::uint64_t least = 10, std::uint64_t most = 1000) : testing::Table<BacRoom>(least, most) {}

  // A seed with which `seat`, the only seed of the next coup, deals a coup
  // that `want`.
  template <class Want>
  Seed seed_for(std::uint8_t seat, Want want) const {
    // Rebuilds the key the room will deal from. The house seed and coup number go into it, so a
    // seed found here is good for the coming coup alone, and a second seat's seed would change the
    // cards.
    for (std::uint64_t k = 0; k < test::kMostTries; ++k) {
      const Seed s = fair::test_seed(k);
      FairStream stream(room_seed(BacRoom::kLabel, room.server_seed, {{seat, s}}, room.coup_no));
      if (want(bac::deal_coup(stream))) return s;
    }
    test::nothing_found("seeds");
  }
};

unsigned total(const std::vector<Card>& hand) { return bac::total(hand); }

// The Tie and the pairs have a cap of their own that can lie below the table's most: at 500 to
// 100,000 a Tie of 25,000 passes and 25,001 fails, while at 10 to 1000 a Tie of 1000 still passes.
// An empty layout is accepted though 0 is below the least.
TEST(BacRoom, BetsKeepTheTableLimits) {
  const struct {
    std::uint64_t least, most;
    Bets bets;
    const char* text;  // nullptr: accepted
  } cases[] = {
      {10, 1000, Bets{.player = 5}, "Player here is 10 to 1000"},
      {10, 1000, Bets{.banker = 1001}, "Banker here is 10 to 1000"},
      {10, 1000, Bets{.tie = 1000}, nullptr},
      {500, 100'000, Bets{.tie = 25'000}, nullptr},
      {500, 100'000, Bets{.tie = 25'001}, "Tie here is 500 to 25000"},
      {500, 100'000, Bets{.player_pair = 400}, "Player pair here is 500 to 25000"},
      {500, 100'000, Bets{.banker_pair = 30'000}, "Banker pair here is 500 to 25000"},
      {10'000, 10'000'000, Bets{.tie = 1'000'000}, nullptr},
      {10, 1000, Bets{}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "accepted");
    Table t(c.least, c.most);
    accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
    const auto answer = t.room.check_bets("alice", c.bets);
    if (c.text) {
      EXPECT_EQ(refusal(answer), c.text);
    } else {
      EXPECT_TRUE(answer.ok()) << answer.error();
    }
  }
  Table t;
  EXPECT_EQ(refusal(t.room.check_bets("alice", Bets{.player = 10})), "sit down first");
}

TEST(BacRoom, LoweringABetPaysTheDifferenceBack) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.place_bets("alice", Bets{.banker = 500}, filled(1), false, kStart));
  EXPECT_EQ(t.room.deadline, kStart + 15'000);
  // The second layout replaces the first instead of adding to it: 500 is down, 200 is wanted, so
  // 300 goes back.
  EXPECT_EQ(credits(accepted(t.room.place_bets("alice", Bets{.banker = 200}, filled(1), false, kStart + 5))),
            (std::vector<Pay>{{"alice", 300}}));
  // The answer is what is still to be charged, the new layout less the one on the table: 500 - 200
  // = 300. Checking moves no chips.
  EXPECT_EQ(accepted(t.room.check_bets("alice", Bets{.banker = 500})), 300);
  EXPECT_EQ(t.room.chips_in_play("alice"), 200u);
  EXPECT_EQ(credits(t.room.leave("alice", kStart + 6)), (std::vector<Pay>{{"alice", 200}}));
}

TEST(BacRoom, ATieReturnsPlayerAndBankerAndPaysEightToOne) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  const Seed seed = t.seed_for(0, [](const bac::Coup& c) { return total(c.player) == total(c.banker); });
  const Seed shown = t.room.commit;
  // The flag marks alice ready, and as the one human here she cuts the window from 15 seconds to
  // 1.5.
  accepted(t.room.place_bets("alice", Bets{.player = 100, .tie = 10}, seed, true, kStart));
  EXPECT_EQ(t.room.deadline, kStart + 1'500);
  const TickOutput out = t.tick_at(kStart + 1'500);
  // The Player bet of 100 is pushed; the Tie of 10 returns its stake and 80 more.
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 100 + 90}}));
  const auto o = std::get<casino::outcome::Baccarat>(rounds(out).at(0).second);
  EXPECT_EQ(o.winner, BacWinner::tie);
  EXPECT_EQ(o.paid, 190u);
  EXPECT_EQ(o.bets, (Bets{.player = 100, .tie = 10}));
  ASSERT_EQ(t.room.history.size(), 1u);
  EXPECT_EQ(t.room.history[0].winner, BacWinner::tie);
  EXPECT_EQ(t.room.history[0].total, total(o.player));
  ASSERT_TRUE(t.room.last);
  EXPECT_EQ(fair::commit(t.room.last->house), shown);
  EXPECT_EQ(t.room.coup_no, 2u);
  EXPECT_EQ(t.room.stage, Stage::results);
  EXPECT_EQ(t.room.deadline, t.now + 9'000);
  EXPECT_EQ(t.room.seats[0]->last_bets, (Bets{.player = 100, .tie = 10}));
  EXPECT_EQ(t.room.seats[0]->paid, 190u);
}

TEST(BacRoom, BankerWinsLessFivePercent) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  const Seed seed = t.seed_for(0, [](const bac::Coup& c) { return total(c.banker) > total(c.player); });
  accepted(t.room.place_bets("alice", Bets{.player = 50, .banker = 100}, seed, true, kStart));
  const TickOutput out = t.tick_at(kStart + 1'500);
  // 100 back and 95 on the Banker; the Player bet is lost. Pairs aside.
  const auto o = std::get<casino::outcome::Baccarat>(rounds(out).at(0).second);
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 195}}));
  EXPECT_EQ(o.paid, 195u);
  EXPECT_EQ(o.banker_total, total(o.banker));
  // A natural is an 8 or 9 on two cards and ends the coup, so a third card on either side rules it
  // out.
  EXPECT_EQ(t.room.history[0].natural, o.player.size() == 2 && o.banker.size() == 2 &&
                                             (o.player_total >= 8 || o.banker_total >= 8));
}

TEST(BacRoom, TheHistoryKeepsTheLastSeventyTwoCoupsAndIdlersAreStoodUp) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.sit("bob", "Bob", look(), 1, kStart));
  t.tick_at(kStart);
  for (int coup = 0; coup < 80; ++coup) {
    accepted(t.room.place_bets("alice", Bets{.banker = 10}, filled(1), false, t.now));
    // Runs the window out; the cap makes a stuck room fail instead of looping for ever. The tick
    // after the loop ends the pause, so the next bet meets an open window.
    for (int n = 0; t.room.stage != Stage::results; ++n) {
      ASSERT_LT(n, 10) << "no coup dealt";
      t.tick_at(t.room.deadline);
    }
    t.tick_at(t.room.deadline);
    if (coup == 10) {
      EXPECT_TRUE(t.room.seats[1]) << "bob's eleventh coup without a stake";
    }
    if (coup == 11) {
      EXPECT_FALSE(t.room.seats[1]) << "bob's twelfth";
    }
  }
  // Coups count from 1, so after 80 the next is 81, and 8 of them have dropped out of the history.
  EXPECT_EQ(t.room.coup_no, 81u);
  EXPECT_EQ(t.room.history.size(), 72u);
}

TEST(BacRoom, AContrarianBotBetsTheTieBeforeTheFirstCoup) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 4, kStart));
  accepted(t.room.add_bot(0, kStart, t.random));
  BacSeat& bot = *t.room.seats[0];
  EXPECT_EQ(bot.player, "bot:bac:" + bot.name);
  // Set after the bot sits, so that the style under test doesn't hang on the profile add_bot gave
  // it.
  bot.profile = &bots::profile_named("Gale");  // table style 4
  EXPECT_TRUE(t.room.bots_bet(t.now, true));
  EXPECT_GT(bot.bets.tie, 0u);
  EXPECT_LE(bot.bets.tie, 1000u);
  EXPECT_EQ(bot.bets.player, 0u);
  EXPECT_EQ(bot.bets.banker, 0u);
  EXPECT_EQ(BacRoom::style_text(4), "bets against the shoe, and the tie when it's due");
  // A bot's bets never cut the window.
  t.tick_at(kStart);
  EXPECT_EQ(t.room.deadline, kStart + 15'000);
}

}  // namespace bacroom_test
}  // namespace qev::poker::tables
