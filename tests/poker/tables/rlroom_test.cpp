/*
 * Drives a roulette room through sitting, laying chips and ticking, and checks both the answers
 * and the room's own fields. A layout goes through check_bets for its price or refusal and through
 * place_bets to stand; the clock then moves only when a test ticks, usually to the room's
 * deadline, which takes the room from betting to results and on to the next window. Spins are made
 * predictable by searching for a member seed against the room's current server seed and spin
 * number, so those tests must pick the seed before the spin.
 */
#include "poker/tables/rlroom.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixture.hpp"
#include "support/search.hpp"

namespace qev::poker::tables {
namespace rlroom_test {

using requests::Spot;
using testing::accepted;
using testing::credits;
using testing::filled;
using testing::kStart;
using testing::look;
using testing::Pay;
using testing::refusal;
using testing::rounds;
namespace spot = requests::spot;
namespace rl = casino::roulette;

// Tests that build a plain Table rely on these defaults: a least bet of 10 is also what a bot's
// single chip is worth below.
struct Table : testing::Table<RlRoom> {
  explicit Table(std::uint64_t least = 10, std::uint64_t most = 1000) : testing::Table<RlRoom>(least, most) {}

  // A seed with which `seat`, the only seed of the next spin, brings up
  // `number`.
  Seed seed_for(std::uint8_t seat, std::uint8_t number) const {
    // Repeats the room's own draw: the same label, server seed, seat seed and spin number give the
    // same stream, and its first draw below 37 is a pocket that WHEEL turns into a number. The
    // seed found holds only for the server seed and spin number at the time of the call, and only
    // if no other seat adds a seed.
    for (std::uint64_t k = 0; k < test::kMostTries; ++k) {
      const Seed s = fair::test_seed(k);
      FairStream stream(room_seed(RlRoom::kLabel, room.server_seed, {{seat, s}}, room.spin_no));
      if (rl::WHEEL[stream.below(37)] == number) return s;
    }
    // No return follows, so nothing_found must not come back to the caller.
    test::nothing_found("seeds");
  }
};

Chip chip(Spot where, std::uint64_t chips) { return Chip{std::move(where), chips}; }
Spot straight(std::uint8_t n) { return Spot(spot::Straight{n}); }

TEST(RlRoom, ChipsKeepTheTableLimits) {
  Table high(100, 500'000);  // Riviera High Rollers: max_bet / 20 = 25,000
  accepted(high.room.sit("alice", "Alice", look(), 0, kStart));
  std::vector<Chip> many;
  // 37 straights and 24 splits make 61 places, one over the limit. Each split joins a number to
  // the one 3 higher, up to 24 and 27, so every place is on the layout, none repeats and each
  // holds the least of 100: only the count can be refused.
  for (std::uint8_t n = 0; n <= 36; ++n) many.push_back(chip(straight(n), 100));
  for (std::uint8_t a = 1; a <= 24; ++a) many.push_back(chip(Spot(spot::Split{a, static_cast<std::uint8_t>(a + 3)}), 100));
  ASSERT_EQ(many.size(), 61u);
  const struct {
    const char* what;
    std::vector<Chip> chips;
    const char* text;  // nullptr: accepted
  } cases[] = {
      {"61 places", many, "that's chips on 61 places: 60 at most"},
      {"the same place twice", {chip(straight(17), 100), chip(straight(17), 100)}, "the same place twice"},
      {"a straight at its most", {chip(straight(17), 25'000)}, nullptr},
      {"a straight past it", {chip(straight(17), 25'001)}, "17 straight up here is 100 to 25000"},
      {"red below the least", {chip(Spot(spot::Red{}), 50)}, "red here is 100 to 500000"},
      {"a column at its most", {chip(Spot(spot::Column{1}), 300'000)}, nullptr},
      {"a spot off the layout", {chip(Spot(spot::Split{1, 5}), 100)}, "there's no such bet on the layout (Split { a: 1, b: 5 })"},
      {"nothing at all", {}, nullptr},
  };
  // The cases only check and never place, so alice's layout stays empty and their order does not
  // matter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto answer = high.room.check_bets("alice", c.chips);
    if (c.text) {
      EXPECT_EQ(refusal(answer), c.text);
    } else {
      // GoogleTest evaluates the streamed text only when the expectation fails, so error() is
      // asked for only when there is one.
      EXPECT_TRUE(answer.ok()) << answer.error();
    }
  }
  // At the small table every limit is its most, 1,000.
  Table small;
  accepted(small.room.sit("alice", "Alice", look(), 0, kStart));
  EXPECT_EQ(refusal(small.room.check_bets("alice", {chip(Spot(spot::Red{}), 1001)})), "red here is 10 to 1000");
  // An empty layout is fine for a seated member, as the last case above shows, so this refusal can
  // only come from bob having no seat.
  EXPECT_EQ(refusal(small.room.check_bets("bob", {})), "sit down first");
}

TEST(RlRoom, ChangingChipsPaysTheDifferenceBack) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.place_bets("alice", {chip(Spot(spot::Red{}), 500)}, filled(1), false, kStart));
  // Alice is not ready, so the betting window keeps its full 18 seconds.
  EXPECT_EQ(t.room.stage, Stage::betting);
  EXPECT_EQ(t.room.deadline, kStart + 18'000);
  // The change is signed, new total less old: 200 - 500 = -300. A negative change comes back as a
  // credit when the layout is placed; a positive one is for the caller to collect.
  EXPECT_EQ(accepted(t.room.check_bets("alice", {chip(Spot(spot::Red{}), 200)})), -300);
  EXPECT_EQ(credits(accepted(t.room.place_bets("alice", {chip(Spot(spot::Red{}), 200)}, filled(1), false, kStart))),
            (std::vector<Pay>{{"alice", 300}}));
  EXPECT_EQ(accepted(t.room.check_bets("alice", {chip(Spot(spot::Red{}), 500)})), 300);
  // Credits 200 and not 500, because the check just before laid nothing: the 200 on red is still
  // what stands.
  EXPECT_EQ(credits(accepted(t.room.place_bets("alice", {}, filled(1), false, kStart))),
            (std::vector<Pay>{{"alice", 200}}));
  EXPECT_EQ(t.room.chips_in_play("alice"), 0u);
}

TEST(RlRoom, ASpinPaysEachChipByItsSpot) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  t.tick_at(kStart);
  const Seed seed = t.seed_for(0, 17);
  // Taken before the spin, because afterwards the room already shows the commit of the next one.
  const Seed shown = t.room.commit;
  // 17 is black and lies in the second column (index 1).
  const std::vector<Chip> chips = {chip(straight(17), 100), chip(Spot(spot::Red{}), 50),
                                   chip(Spot(spot::Column{1}), 20), chip(Spot(spot::Split{17, 20}), 10)};
  accepted(t.room.place_bets("alice", chips, seed, true, kStart + 1'000));
  // Alice is the only member and is ready, so the spin comes 1,500 ms after her call instead of at
  // the end of the window.
  EXPECT_EQ(t.room.deadline, kStart + 1'000 + 1'500);
  const TickOutput out = t.tick_at(kStart + 2'500);
  // 36 x 100, nothing for red, 3 x 20, 18 x 10.
  EXPECT_EQ(credits(out), (std::vector<Pay>{{"alice", 3'600 + 60 + 180}}));
  ASSERT_EQ(rounds(out).size(), 1u);
  const auto o = std::get<casino::outcome::Roulette>(rounds(out)[0].second);
  EXPECT_EQ(o.number, 17);
  EXPECT_EQ(rl::WHEEL[o.pocket], 17);
  // One return per chip, in the order they were laid, with a zero for a losing chip. Returns
  // include the stake: 100 on a straight gives back 3,600.
  EXPECT_EQ(o.returns, (std::vector<std::uint64_t>{3'600, 0, 60, 180}));
  EXPECT_EQ(o.chips, chips);
  EXPECT_EQ(t.room.history, std::deque<std::uint8_t>{17});
  ASSERT_TRUE(t.room.last);
  EXPECT_EQ(t.room.last->spin, 1u);
  EXPECT_EQ(t.room.last->number, 17);
  // The server seed revealed after the spin must hash to the commit shown before the bets, which
  // is how a player can verify the draw.
  EXPECT_EQ(fair::commit(t.room.last->house), shown);
  EXPECT_NE(t.room.commit, shown);  // the next spin's, shown during the pause
  EXPECT_EQ(t.room.spin_no, 2u);
  EXPECT_EQ(t.room.seats[0]->last_chips, chips);
  EXPECT_EQ(t.room.seats[0]->paid, 3'840u);
  EXPECT_TRUE(t.room.seats[0]->chips.empty());
  EXPECT_EQ(t.room.stage, Stage::results);
  EXPECT_EQ(t.room.deadline, t.now + 12'500);
}

TEST(RlRoom, TheHistoryKeepsTheLastSixtyNumbersOldestFirst) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  std::vector<std::uint8_t> all;
  for (int spin = 0; spin < 70; ++spin) {
    // A chip every spin keeps alice seated.
    accepted(t.room.place_bets("alice", {chip(Spot(spot::Red{}), 10)}, filled(1), true, t.now));
    // Ticks from deadline to deadline until the wheel has spun; the bound makes a room that never
    // spins fail instead of hanging the test.
    for (int n = 0; t.room.stage != Stage::results; ++n) {
      ASSERT_LT(n, 10) << "no spin";
      t.tick_at(t.room.deadline);
    }
    // Noted before the next tick, which ends the pause and opens the window for the following bet.
    all.push_back(t.room.last->number);
    t.tick_at(t.room.deadline);
  }
  EXPECT_EQ(t.room.history.size(), 60u);
  // 70 spins with room for 60 drop the ten oldest, so the history starts at the eleventh number,
  // all[10].
  EXPECT_TRUE(std::equal(t.room.history.begin(), t.room.history.end(), all.begin() + 10));
}

TEST(RlRoom, AMemberWithoutChipsIsStoodUpAtTheTwelfthSpin) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  t.tick_at(kStart);
  // Each tick jumps to the next deadline and nobody bets; the loop stops once the seat is empty,
  // or after 100 ticks if it never is.
  for (int i = 0; i < 100 && t.room.seats[0]; ++i) t.tick_at(t.room.deadline);
  EXPECT_FALSE(t.room.seats[0]);
  EXPECT_EQ(t.room.spin_no, 12u);  // eleven spins, and no twelfth
  EXPECT_EQ(t.room.stage, Stage::idle);
}

TEST(RlRoom, LuckyNumbersComeFromTheName) {
  // Values are pinned because a bot's bets follow from them. Names may share a number, as Dusk,
  // Gale and Ivy do with 11, and an empty name still gets one.
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"Ace", 2},  {"Blaze", 18}, {"Cinder", 16}, {"Dusk", 11}, {"Ember", 17}, {"Flint", 27}, {"Gale", 11}, {"Ivy", 11},
      {"Lux", 13}, {"Moss", 5},   {"Nova", 12},   {"Sage", 2},  {"Tarn", 25},  {"Wren", 30},  {"Bot", 18},  {"", 7}};
  for (const auto& [name, lucky] : cases) EXPECT_EQ(RlRoom::lucky_number(name), lucky) << name;
}

TEST(RlRoom, BotsLayTheirStyle) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 4, kStart));
  accepted(t.room.add_bot(0, kStart, t.random));
  // The reference is usable only while the bot keeps its seat, so nothing may touch it after the
  // removal at the end.
  RlSeat& bot = *t.room.seats[0];
  EXPECT_EQ(bot.player, "bot:rl:" + bot.name);

  // Ace's lucky number is 2, in pocket 6: its neighbours are 21 and 25.
  bot.name = "Ace";
  // The lucky number is stored in the seat apart from the name, so both have to be changed
  // together.
  bot.lucky = RlRoom::lucky_number("Ace");
  bot.profile = &bots::profile_named("Tarn");  // table style 2
  bot.ready = false;
  EXPECT_TRUE(t.room.bots_bet(t.now, true));
  EXPECT_EQ(bot.chips, (std::vector<Chip>{chip(straight(21), 10), chip(straight(2), 10), chip(straight(25), 10)}));

  // Style 4 before the first spin: zero, and on a third of the draws zero again,
  // the two joined into one chip.
  bot.profile = &bots::profile_named("Wren");  // table style 4, bets by progression (x1)
  // Looks for a seed whose first draw below 3 is 0, the third that repeats zero. The probe uses up
  // that draw, so the room gets a fresh stream from the same seed. The two chips of 10 then show
  // as one of 20.
  for (std::uint64_t k = 0;; ++k) {
    if (k == test::kMostTries) test::nothing_found("seeds");
    FairStream probe(fair::test_seed(k));
    if (probe.below(3) != 0) continue;
    t.room.bot_stream = FairStream(fair::test_seed(k));
    break;
  }
  bot.ready = false;
  t.room.bots_bet(t.now, true);
  EXPECT_EQ(bot.chips, (std::vector<Chip>{chip(straight(0), 20)}));
  EXPECT_TRUE(bot.ready);
  EXPECT_EQ(refusal(t.room.remove_bot(4, t.now)), "there's no bot in that seat");
  accepted(t.room.remove_bot(0, t.now));
}

TEST(RlRoom, EveryMemberReadyCutsTheWindowAndHurriesTheBots) {
  Table t;
  accepted(t.room.sit("alice", "Alice", look(), 0, kStart));
  accepted(t.room.add_bot(1, kStart, t.random));
  accepted(t.room.add_bot(2, kStart, t.random));
  t.tick_at(kStart);
  const std::uint64_t cut_at = kStart + 10'000;
  accepted(t.room.place_bets("alice", {chip(Spot(spot::Red{}), 10)}, filled(1), true, cut_at));
  // The spin moves up from kStart + 18,000 to kStart + 11,500.
  EXPECT_EQ(t.room.deadline, cut_at + 1'500);
  // Neither bot has had a tick to bet in since the window opened.
  ASSERT_FALSE(t.room.seats[1]->ready || t.room.seats[2]->ready);
  // The bots' betting times are pulled in 200 ms apart, so both fall well inside the 1,500 ms that
  // are left.
  EXPECT_LE(t.room.seats[1]->bet_at, cut_at + 200);
  EXPECT_LE(t.room.seats[2]->bet_at, cut_at + 400);
  t.tick_at(cut_at + 1'500);
  EXPECT_EQ(t.room.stage, Stage::results);
  // The spin moves the chips laid into last_chips, so that is where the bots' bets are found by
  // now.
  EXPECT_FALSE(t.room.seats[1]->last_chips->empty());
  EXPECT_FALSE(t.room.seats[2]->last_chips->empty());
}

}  // namespace rlroom_test
}  // namespace qev::poker::tables
