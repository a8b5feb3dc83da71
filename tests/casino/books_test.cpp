/*
 * Checks what the casino's books keep of each round. An outcome is turned into figures, and
 * note_round adds these to the hour, day and all-time totals, the top lists, the feed of wins, the
 * bonfire and the presence map. Part of this goes to meta rows and part to casino.state, and both
 * must follow the transaction: if it isn't committed, neither may change. The first tests check
 * the rules for figures and lists alone; BooksTest runs whole rounds against the database.
 */
#include "casino/books.hpp"

#include "casino/ledger/txn.hpp"
#include "fixture.hpp"
#include "poker/casino/outcome.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino::testing {
namespace {

namespace o = poker::casino::outcome;
using books::Figures;
using records::CasinoGame;

TEST(Notable, FeedsBigWinsAndLetsTheBiggestBeCheered) {
  // Either the ratio or the net gain can bring a win into the feed: 2,000 on 100 is 20 times and
  // gets in, 1,900 doesn't; 150,000 on 50,000 is only 3 times but nets 100,000. Being cheered
  // takes more of either.
  struct Case {
    std::uint64_t paid, wagered;
    bool jackpot, fed, cheerable;
  } cases[] = {
      {5'000, 100, false, true, false},       // 50 times, below 10,000
      {20'000, 100, false, true, true},       // 200 times
      {999, 1, false, false, false},          // never under 1,000
      {999, 1, true, true, true},             // unless a jackpot hit
      {1'900, 100, false, false, false},      // 19 times
      {2'000, 100, false, true, false},       // 20 times
      {150'000, 50'000, false, true, false},  // 100,000 net
      {1'050'000, 50'000, false, true, true}, // 1,000,000 net
      {~0ull, ~0ull / 2, false, true, true},  // products saturate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.paid) + " on " + std::to_string(c.wagered));
    Figures f;
    f.paid = c.paid;
    f.wagered = c.wagered;
    f.jackpot_hit = c.jackpot;
    const books::Notable n = books::notable(f);
    EXPECT_EQ(n.fed, c.fed);
    EXPECT_EQ(n.cheerable, c.cheerable);
  }
}

TEST(TopLists, TheOlderWinStaysAheadAmongEquals) {
  std::vector<stored::BigWin> list;
  for (std::uint64_t i = 0; i < 10; ++i) {
    stored::BigWin w;
    // Fills the list to its ten places with 1,000 down to 991, each labelled with its index.
    w.paid = 1'000 - i;
    w.what = std::to_string(i);
    ASSERT_TRUE(books::place(list, w, &books::big_first));
  }
  stored::BigWin same;
  // Equals the last entry. The older one stays ahead, so this would be the eleventh and is
  // refused.
  same.paid = 991;
  EXPECT_FALSE(books::place(list, same, &books::big_first));
  stored::BigWin more;
  // Ties with entry "8", which paid 1,000 - 8 = 992. It goes in behind that one and pushes out the
  // 991.
  more.paid = 992;
  more.what = "new";
  EXPECT_TRUE(books::place(list, more, &books::big_first));
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[8].what, "8");
  EXPECT_EQ(list[9].what, "new");

  const auto win = [](std::uint64_t wagered, std::uint64_t paid) {
    stored::BigWin w;
    w.wagered = wagered;
    w.paid = paid;
    return w;
  };
  // The lucky list goes by ratio: 300 on 100 is 3 times and beats 2,000 on 1,000, though it pays
  // less. A win with no wager has no ratio and doesn't go ahead.
  const stored::BigWin x3 = win(100, 300), x2 = win(1'000, 2'000), none = win(0, 5);
  EXPECT_TRUE(books::lucky_first(x3, x2));
  EXPECT_FALSE(books::lucky_first(none, x2));
}

TEST(Figures, ACrapsRollCountsWhatStaysStandingAsPaid) {
  o::Craps roll;
  roll.wagered = 600;
  roll.paid = 300;
  roll.kept = 500;
  const Figures f = books::figures(poker::casino::Outcome(roll));
  // 300 paid and 500 still standing make 800. Without the kept chips the roll would look like a
  // loss against its 600 wagered, yet payout gives only the 300.
  EXPECT_EQ(f.paid, 800u);
  EXPECT_EQ(books::payout(poker::casino::Outcome(roll)), 300u);
  EXPECT_EQ(f.key, "craps");
  EXPECT_EQ(f.game, CasinoGame::craps);
}

class BooksTest : public CasinoTest {
 protected:
  // Gives the entry that went into the feed, or nothing if the round wasn't notable. The
  // transaction is committed, so what the round changed is there to check.
  std::optional<stored::BigWin> note(const std::string& uid, const poker::casino::Outcome& outcome) {
    const std::string name = display_name(db, uid);
    ledger::Txn txn(db, casino.held_of());
    auto fed = books::note_round(casino, txn, uid, name, outcome);
    EXPECT_TRUE(fed.ok());
    EXPECT_TRUE(txn.commit().ok());
    return fed ? *fed : std::nullopt;
  }
  static poker::casino::Outcome dice(std::uint64_t chips, std::uint64_t paid) {
    o::Dice d;
    d.chips = chips;
    d.chance = 100;
    d.paid = paid;
    // Derived from paid, so a round that pays 0 is a lost one.
    d.won = paid > 0;
    return poker::casino::Outcome(d);
  }
};

TEST_F(BooksTest, ALosingRoundCountsEverywhereButInTheListsAndTheFeed) {
  EXPECT_EQ(note(kAnn, dice(250, 0)), std::nullopt);
  // Totals are keyed by the number of the hour or day, so rounds in the same period add up under
  // one key.
  const std::string hour = std::to_string(kNow / kHourMs), day = std::to_string(kNow / kDayMs);
  EXPECT_EQ(meta("casino_hours:dice"), "{\"" + hour + "\":{\"rounds\":1,\"wagered\":250,\"paid\":0}}");
  EXPECT_EQ(meta("casino_days:dice"), "{\"" + day + "\":{\"rounds\":1,\"wagered\":250,\"paid\":0}}");
  EXPECT_EQ(meta("casino_all:dice"), "{\"rounds\":1,\"wagered\":250,\"paid\":0}");
  EXPECT_EQ(meta("casino_big:dice"), std::nullopt);
  EXPECT_EQ(meta("casino_wins"), std::nullopt);
  ASSERT_TRUE(casino.state.bonfire.has_value());
  EXPECT_EQ(casino.state.bonfire->embers.at(kAnn), 3u);  // 250 / 100 + 1
  EXPECT_EQ(casino.state.bonfire->pool, 1'000'002u);     // 1 % of 250, 50 carried
  // The fraction counts ten-thousandths of a chip: 1 % of 250 is 2.5, so 2 go into the pool and
  // 5,000 are carried.
  EXPECT_EQ(casino.state.bonfire->frac, 5'000u);
  EXPECT_EQ(casino.state.casino_presence["dice"][kAnn], kNow);
  EXPECT_EQ(note(kAnn, dice(50, 0)), std::nullopt);
  // 1 % of 50 is half a chip, which with the carried half makes one whole chip and leaves nothing
  // over.
  EXPECT_EQ(casino.state.bonfire->pool, 1'000'003u);
  EXPECT_EQ(casino.state.bonfire->frac, 0u);
}

TEST_F(BooksTest, OldPeriodsLeaveTheirWindowsAtTheNextRound) {
  const std::uint64_t hour = kNow / kHourMs, day = kNow / kDayMs;
  // The window is 24 hours with the current one, so hour - 23 is the oldest that stays. The days
  // work the same way with 28.
  set_meta("casino_hours:dice", "{\"" + std::to_string(hour - 24) + "\":{\"rounds\":9},\"" +
                                    std::to_string(hour - 23) + "\":{\"rounds\":1}}");
  set_meta("casino_days:dice", "{\"" + std::to_string(day - 28) + "\":{},\"" + std::to_string(day - 27) + "\":{}}");
  note(kAnn, dice(1, 0));
  const auto hours = stored::read_periods(*meta("casino_hours:dice"));
  ASSERT_TRUE(hours.ok());
  // The hour that stayed and the one this round opened.
  EXPECT_EQ(hours->size(), 2u);
  EXPECT_FALSE(hours->contains(hour - 24));
  const auto days = stored::read_periods(*meta("casino_days:dice"));
  ASSERT_TRUE(days.ok());
  EXPECT_EQ(days->size(), 2u);
  EXPECT_FALSE(days->contains(day - 28));
}

TEST_F(BooksTest, BigWinsGoToTheListsTheFeedAndTheMoments) {
  // Only Ann gets a users row; Bob has none and appears as "Someone".
  sql("INSERT INTO users(id, name, role, banned, joined_at) VALUES ('" + kAnn + "', 'Ann', 0, 0, 0)");
  const auto win = note(kAnn, dice(100, 20'000));
  ASSERT_TRUE(win.has_value());
  EXPECT_EQ(win->name, "Ann");
  // The cheer id is the time in milliseconds, moved up when that id is already taken.
  EXPECT_EQ(win->cheer, kNow);
  EXPECT_EQ(win->key, "dice");
  ASSERT_EQ(casino.state.cheer_moments.size(), 1u);
  // A second cheerable win in the same millisecond gets the next id.
  const auto second = note(kBob, dice(100, 20'000));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->name, "Someone");
  EXPECT_EQ(second->cheer, kNow + 1);
  const auto feed = stored::read_big_wins(*meta("casino_wins"));
  ASSERT_TRUE(feed.ok());
  ASSERT_EQ(feed->size(), 2u);
  // The newest win comes first in the feed.
  EXPECT_EQ((*feed)[0].cheer, kNow + 1);
  const auto big = stored::read_big_wins(*meta("casino_big:dice"));
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->size(), 2u);
}

TEST_F(BooksTest, APushNeverEntersTheLuckyListAndBotsNeverFeedTheBonfire) {
  // Pays back just the stake: 500 is a win for the big list, but a ratio of 1 isn't luck.
  note("bot:bj:Ada", dice(500, 500));
  EXPECT_TRUE(meta("casino_big:dice").has_value());
  EXPECT_EQ(meta("casino_lucky:dice"), std::nullopt);
  // Not even laid: a bot's round leaves the bonfire alone, though the bot still counts as present.
  EXPECT_FALSE(casino.state.bonfire.has_value());
  EXPECT_EQ(casino.state.casino_presence["dice"].count("bot:bj:Ada"), 1u);
}

TEST_F(BooksTest, TheFeedKeepsTheNewestThirty) {
  for (int i = 0; i < 31; ++i) {
    clock.advance(std::chrono::milliseconds(1));
    // At least 100 times the wager and no less than 1,000, so all 31 rounds qualify; the first,
    // with 1,000, is the one that drops out.
    note(kAnn, dice(10, 1'000 + i));
  }
  const auto feed = stored::read_big_wins(*meta("casino_wins"));
  ASSERT_TRUE(feed.ok());
  ASSERT_EQ(feed->size(), 30u);
  EXPECT_EQ(feed->front().paid, 1'030u);
  EXPECT_EQ(feed->back().paid, 1'001u);
}

TEST_F(BooksTest, ARoundThatDoesNotLandLeavesTheBooksAsTheyWere) {
  {
    ledger::Txn txn(db, casino.held_of());
    // A win large enough to touch the lists, the feed, the moments and the bonfire, so that each
    // would show if it weren't undone.
    ASSERT_TRUE(books::note_round(casino, txn, kAnn, "Ann", dice(100, 20'000)).ok());
  }  // dropped
  EXPECT_EQ(meta("casino_all:dice"), std::nullopt);
  EXPECT_TRUE(casino.state.cheer_moments.empty());
  // The last cheer id is put back as well.
  EXPECT_EQ(casino.state.last_moment_key, 0u);
  EXPECT_TRUE(casino.state.casino_presence["dice"].empty());
  // The fire laid for this round stays, but without its embers or the 1 chip that 1 % of 100 would
  // have added.
  ASSERT_TRUE(casino.state.bonfire.has_value());
  EXPECT_TRUE(casino.state.bonfire->embers.empty());
  EXPECT_EQ(casino.state.bonfire->pool, 1'000'000u);
}

}  // namespace
}  // namespace qev::casino::testing
