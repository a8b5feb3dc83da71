/*
 * Drives finished table output through apply_outcomes and checks where each part ends up: messages
 * with the members they are for, chips and ratings in the stored records, rake and bot ratings in
 * the meta table. Most tests hand one result to the fixture's apply, then compare the database
 * with what the sender recorded. The snapshot test builds its own output instead, as it is the
 * recipients that matter there. The last test makes SQLite fail at one point after another and
 * follows a payout from the casino's memory into the record.
 */
#include "casino/ops/apply.hpp"

#include "casino/ledger/chips_in_play.hpp"
#include "casino/payouts.hpp"
#include "casino/rows.hpp"
#include "db/poker.hpp"
#include "ops_fixture.hpp"
#include "poker/room/delivery.hpp"
#include "poker/room/room.hpp"

namespace qev::casino::testing {
namespace {

namespace result = poker::result;
using poker::msg::Record;
using poker::msg::Snapshot;

// Four members with a users row and 10,000 chips each; the sums expected below count from there.
class ApplyTest : public OpsTest {
 protected:
  ApplyTest() {
    for (const auto& [uid, name] : {std::pair{kAnn, "Ann"}, {kBob, "Bob"}, {kCat, "Cat"}, {kDan, "Dan"}}) {
      member(uid, name);
      give(uid, 10'000);
    }
  }

  // Table 0 stands for no table: results that carry their own uid need none.
  void apply(std::uint64_t table, poker::TableResult r) {
    poker::TickOutput out;
    out.results.push_back(std::move(r));
    apply_outcomes(casino, table, std::move(out));
  }
  // Reads the database itself, not the casino's cache. A failed read marks the test failed and
  // returns an empty record, so the caller can go on.
  stored::Record record_of(const std::string& uid) {
    auto r = db::poker_record(db, uid);
    EXPECT_TRUE(r);
    return r ? r->record : stored::Record{};
  }
  static CertEntry cert(bool owner, std::optional<records::GmRole> role) {
    return CertEntry{owner, role, kNow + kDayMs};
  }
};

TEST_F(ApplyTest, ATableWideSnapshotReachesItsAudienceWithRatingsAndBadges) {
  ts::Create req = create_req();
  req.bots = {{3, records::Level::shark}};
  req.who = {{3, "Ace"}};
  const std::uint64_t t = make_table(kAnn, req);
  // Seats 0 to 2 go to members, since the shark bot already has seat 3.
  for (const auto& [uid, seat] : {std::pair{kAnn, 0}, {kBob, 1}, {kDan, 2}}) {
    ASSERT_EQ(said(ask(ToServer(ts::Sit{t, static_cast<std::uint64_t>(seat), 500}), uid)), "msg:record");
  }
  // Cat only watches, so the audience is three seated members and one watcher.
  ASSERT_EQ(said(ask(ToServer(ts::Watch{t}), kCat)), "msg:snapshot");
  staff.remember(kAnn, cert(true, std::nullopt));
  staff.remember(kBob, cert(false, records::GmRole::game_master));
  staff.remember(kDan, cert(false, records::GmRole::ambassador));
  // Read again after the sit, so that storing it keeps the chips the sit left her record with.
  stored::Record bob = record_of(kBob);
  bob.hide_title = true;
  store(kBob, bob);
  stored::Record dan = record_of(kDan);
  dan.rating.mmr = 1'234.5;
  store(kDan, dan);
  // Half a point decides the rounding: Dan's 1,234.5 must show as 1,235, the bot's 1,234.4 as
  // 1,234.
  set_meta("poker_bot_ratings", R"({"bot:shark:Ace":{"name":"Ace","level":"shark","rating":{"mmr":1234.4,"peak":1300.0,"tourneys":1,"hands":9}}})");
  // The ratings were written past the casino's meta cache; an empty cache makes it read them from
  // the database.
  casino.state.meta = ledger::MetaCache();

  // Builds a new output for each call, because apply_outcomes takes its argument over.
  const auto snapshot = [&] {
    poker::TickOutput out;
    poker::Deliveries::to_table(out, Snapshot{table(t).view_for(std::nullopt)});
    return out;
  };
  sender.sent.clear();
  apply_outcomes(casino, t, snapshot());
  for (const std::string& who : {kAnn, kBob, kCat, kDan}) {
    SCOPED_TRACE(who);
    const auto got = sender.of<Snapshot>(who);
    ASSERT_EQ(got.size(), 1u);
    const auto& seats = got[0].table.seats;
    EXPECT_EQ(seats[0]->mmr, 1'000u);
    EXPECT_EQ(seats[0]->badge, poker::StaffBadge::owner);
    EXPECT_EQ(seats[1]->badge, std::nullopt);  // hides the title
    EXPECT_EQ(seats[2]->mmr, 1'235u);
    EXPECT_EQ(seats[2]->badge, poker::StaffBadge::ambassador);
    EXPECT_EQ(seats[3]->mmr, 1'234u);
  }
  EXPECT_EQ(sender.sent.size(), 4u);  // the bot is no audience

  // No table, no audience; a named recipient is reached all the same.
  sender.sent.clear();
  apply_outcomes(casino, 0, snapshot());
  EXPECT_TRUE(sender.sent.empty());
  poker::TickOutput named;
  poker::Deliveries::to_player(named, kCat, Snapshot{table(t).view_for(kCat)});
  apply_outcomes(casino, 0, std::move(named));
  EXPECT_EQ(sender.of<Snapshot>(kCat).size(), 1u);
}

TEST_F(ApplyTest, APlaceEarnsXpByHowFarUpTheFieldItCame) {
  struct Case {
    // The last of the field earns 50 whatever its size, and a place beyond the field (12 of 9)
    // counts as the last instead of wrapping below zero.
    std::uint64_t place, entrants, xp;
  } cases[] = {{1, 9, 230}, {9, 9, 50}, {1, 60, 600}, {2, 2, 50}, {12, 9, 50}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    // A new uid for each case: its record starts at 100,000 chips, and no gains carry over from
    // the case before.
    const std::string uid = "P" + std::to_string(n++) + std::string(41, 'p');
    sender.sent.clear();
    apply(0, result::Place{uid, c.place, c.entrants, 4'000, 7});
    const auto told = sender.of<Record>(uid);
    ASSERT_EQ(told.size(), 1u);
    ASSERT_TRUE(told[0].gains.has_value());
    EXPECT_EQ(told[0].gains->xp, c.xp);
    EXPECT_EQ(told[0].gains->net, 4'000);
    // The prize itself comes as its own cash record.
    EXPECT_EQ(chips_of(uid), 100'000 + static_cast<std::int64_t>(told[0].gains->chips));
  }
}

TEST_F(ApplyTest, CashPrizeBoxesAndRakeReachTheirBooks) {
  sender.sent.clear();
  apply(0, result::Cash{kAnn, 500});
  EXPECT_EQ(chips_of(kAnn), 10'500);
  ASSERT_EQ(sender.of<Record>(kAnn).size(), 1u);
  EXPECT_FALSE(sender.of<Record>(kAnn)[0].gains.has_value());

  stored::Record bob = record_of(kBob);
  bob.gifts.insert("felt_midnight");
  store(kBob, bob);
  // Bob owns this look already: the set stays as it was, and the 250 chips are paid all the same.
  apply(0, result::PrizeBox{kBob, std::string("felt_midnight"), 250});
  EXPECT_EQ(chips_of(kBob), 10'250);
  EXPECT_EQ(record_of(kBob).gifts, std::set<std::string>{"felt_midnight"});
  apply(0, result::PrizeBox{kBob, std::string("frame_gold"), 0});
  EXPECT_EQ(record_of(kBob).gifts, (std::set<std::string>{"felt_midnight", "frame_gold"}));

  // A rake of nothing must not even create the pool's key.
  apply(0, result::Rake{0});
  EXPECT_EQ(meta("poker_friday_pool"), std::nullopt);
  apply(0, result::Rake{7});
  apply(0, result::Rake{5});
  EXPECT_EQ(meta("poker_friday_pool"), "12");
  // The same 7 + 5 is also booked under the number of the day, kNow divided by kDayMs without the
  // remainder.
  EXPECT_EQ(meta("poker_rake:" + std::to_string(kNow / kDayMs)), "12");
}

TEST_F(ApplyTest, AHandIsBookedWithWhatTheSeatWonAndPutIn) {
  poker::progress::HandSummary summary;
  summary.dealt_in = true;
  summary.won = 300;
  summary.committed = 500;
  sender.sent.clear();
  apply(0, result::Hand{kAnn, summary, 10, false});
  EXPECT_EQ(record_of(kAnn).hands, 1u);
  const auto told = sender.of<Record>(kAnn);
  ASSERT_EQ(told.size(), 1u);
  ASSERT_TRUE(told[0].gains.has_value());
  // 300 won less 500 put in: the net has to be signed, though both amounts are counts.
  EXPECT_EQ(told[0].gains->net, -200);
}

TEST_F(ApplyTest, RatingsMoveTogetherFromWhereTheyStood) {
  using Entry = poker::RatingEntry<double>;
  // Against one another at 1,000, a full weight moves each 5 points; nets
  // of 5 big blinds a fifth of that.
  apply(0, result::HandRatings{{Entry{kAnn, "Ann", 5, 50.0}, Entry{kBob, "Bob", 5, -50.0}}});
  // Both moves are worked out from the ratings before the hand. Were Bob rated against Ann's new
  // 1,005, his loss would not mirror her gain exactly.
  EXPECT_DOUBLE_EQ(record_of(kAnn).rating.mmr, 1'005.0);
  EXPECT_DOUBLE_EQ(record_of(kBob).rating.mmr, 995.0);
  apply(0, result::HandRatings{{Entry{kCat, "Cat", 5, 5.0}, Entry{kDan, "Dan", 5, -5.0}}});
  EXPECT_DOUBLE_EQ(record_of(kCat).rating.mmr, 1'001.0);
  EXPECT_DOUBLE_EQ(record_of(kDan).rating.mmr, 999.0);
  EXPECT_EQ(record_of(kDan).rating.hands, 1u);
  EXPECT_EQ(meta("poker_bot_ratings"), std::nullopt);  // no bot, nothing written

  // A bot starts from its level's rating and is stored under its key.
  using Place = poker::RatingEntry<std::uint64_t>;
  // The bot sits as "Ace 2" but is stored as "Ace", the name in its key.
  apply(0, result::TourneyRatings{{Place{"bot:shark:Ace", "Ace 2", 3, 1}, Place{kAnn, "Ann", 5, 2}}});
  const BotRatings bots = bot_ratings(casino);
  ASSERT_TRUE(bots.contains("bot:shark:Ace"));
  const stored::BotRating& ace = bots.at("bot:shark:Ace");
  EXPECT_EQ(ace.name, "Ace");
  EXPECT_EQ(ace.level, records::Level::shark);
  EXPECT_GT(ace.rating.mmr, 1'150.0);
  EXPECT_EQ(ace.rating.tourneys, 1u);
  EXPECT_LT(record_of(kAnn).rating.mmr, 1'005.0);
  // The seat's own id is not the stored key: the rating is found by level and name. Moss has none
  // stored, so the level's starting 1,450 is shown.
  EXPECT_EQ(player_rating(casino, "bot:t1:3", "Ace", 3), poker::rating_points(ace.rating.mmr));
  EXPECT_EQ(player_rating(casino, "bot:t1:4", "Moss", 4), 1'450u);
}

TEST_F(ApplyTest, APayoutWhoseSaveFailsIsKeptHeldAndPaidLater) {
  FaultInjector faults(db);
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    // Each run starts again from 10,000 chips and nothing owed, as the run before has paid Ann.
    give(kAnn, 10'000);
    casino.state.owed.clear();
    casino.state.owed_looks.clear();
    sender.sent.clear();
    faults.fail_at(k);
    apply(0, result::PrizeBox{kAnn, std::string("frame_gold"), 500});
    faults.off();
    // No failure fired, so k lies past the last point: this is the undisturbed payout, and the
    // loop is done.
    if (!faults.fired()) {
      ASSERT_EQ(chips_of(kAnn), 10'500);
      ASSERT_TRUE(casino.state.owed.empty());
      break;
    }
    if (chips_of(kAnn) == 10'500) continue;  // failed after it landed
    // Not stored: owed, held, and nobody told it was paid.
    ASSERT_EQ(chips_of(kAnn), 10'000);
    ASSERT_EQ(casino.state.owed.at(kAnn), 500u);
    // Owed chips count as in play, so they stay on the member's books while they wait.
    ASSERT_EQ(chips_in_play(casino.state, kAnn), 500u);
    ASSERT_TRUE(sender.of<Record>(kAnn).empty());
    ASSERT_EQ(casino.state.owed_looks.at(kAnn), std::set<std::string>{"frame_gold"});
    // Chips and looks are owed in separate books, and each has its own call to settle it.
    pay_owed(casino);
    give_owed_looks(casino);
    ASSERT_EQ(chips_of(kAnn), 10'500);
    ASSERT_TRUE(record_of(kAnn).gifts.contains("frame_gold"));
    ASSERT_EQ(held_of(kAnn), 0);
    ASSERT_TRUE(casino.state.owed.empty());
    ASSERT_TRUE(casino.state.owed_looks.empty());
  }

  // A record that does not read is never written over: the chips wait.
  sql("UPDATE poker_records SET record = 'not a record' WHERE uid = '" + kBob + "'");
  apply(0, result::Cash{kBob, 700});
  EXPECT_EQ(casino.state.owed.at(kBob), 700u);
  // Trying again neither drops the debt nor adds to it while the record stays unreadable.
  pay_owed(casino);
  EXPECT_EQ(casino.state.owed.at(kBob), 700u);
  EXPECT_EQ(chips_of(kBob), -1);
}

}  // namespace
}  // namespace qev::casino::testing
