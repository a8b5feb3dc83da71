/*
 * Puts the poker table requests to the casino through ask() and checks the answer against what is
 * stored, what the room holds in memory and what the sender recorded. Chips move between a
 * member's stored bank and her held chips, so the tests compare both at once, and their sum stays
 * the same through sitting, topping up, standing and closing. No test here runs the tick, so
 * stacks come back exactly as they were bought in. Time moves only where a test advances the
 * clock, which lets the waits be checked to the millisecond. The last test calls emote_turn
 * directly on a bare State.
 */
#include "casino/ops/poker_tables.hpp"

#include "casino/ledger/txn.hpp"
#include "db/codes.hpp"
#include "db/relations.hpp"
#include "ops_fixture.hpp"
#include "poker/room/room.hpp"

namespace qev::casino::testing {
namespace {

using poker::msg::Record;
using poker::msg::Snapshot;

class PokerTablesTest : public OpsTest {
 protected:
  // Bob's 2,500 covers the dearest seat (1,000) but not the 3,000 some refusals ask for. Cat is
  // given no chips: she only watches and invites.
  PokerTablesTest() {
    member(kAnn, "Ann");
    member(kBob, "Bob");
    member(kCat, "Cat");
    give(kAnn, 10'000);
    give(kBob, 2'500);
  }

  // The stored bank and held chips of the member.
  std::pair<std::int64_t, std::int64_t> bank(const std::string& uid) { return {chips_of(uid), held_of(uid)}; }
};

// The cases run in order on one casino, so none may change what a later one relies on. Some
// requests break two rules and so pin which is told first: Bob's seat for 3,000 is over both his
// bank and the table's 1,000, and his top-up of 3,000 comes while he isn't sitting; both are
// answered with his bank. The limits of 200 and 1,000 are 20 and 100 big blinds of 10.
TEST_F(PokerTablesTest, EachRequestAnswersOrRefusesAsTheTableStands) {
  const std::uint64_t t = make_table(kAnn);
  member("D" + std::string(42, 'x'), "Botty", true);
  struct Case {
    ToServer req;
    std::string who;
    std::string answer;
  } cases[] = {
      {ts::Lobby{}, kBob, "msg:lobby"},
      {ts::Watch{t}, kBob, "msg:snapshot"},
      {ts::Watch{99}, kBob, "that table has closed"},
      {ts::Stand{99}, kBob, "that table has closed"},
      {ts::Act{99, 1, {}}, kBob, "that table has closed"},
      {ts::Unwatch{99}, kBob, "ok"},
      {ts::Seed{99, 1, {}}, kBob, "ok"},
      {ts::Close{99}, kAnn, "that table has closed (a tournament's tables close when it's over)"},
      {ts::Close{t}, kBob, "only whoever made the table can close it"},
      {ts::AddBot{t, 3, records::Level::rookie, std::nullopt}, kBob, "only whoever made the table can add bots"},
      {ts::RemoveBot{t, 3}, kBob, "only whoever made the table can take bots away"},
      {ts::RemoveBot{t, 3}, kAnn, "there's no bot in that seat"},
      {ts::Sit{t, 0, 3'000}, kBob, "you have 2500 chips (take the daily chips in the lobby)"},
      {ts::Sit{99, 0, 500}, kBob, "that table has closed"},
      {ts::Sit{t, 0, 50}, kBob, "sit down with 200 to 1000 chips"},
      {ts::TopUp{t, 3'000}, kBob, "you have 2500 chips"},
      {ts::TopUp{t, 100}, kBob, "you aren't sitting here"},
      {ts::Stand{t}, kBob, "you aren't sitting here"},
      {ts::Emote{t, "wave"}, kBob, "sit down to send those"},
      {ts::Player{t, 5}, kBob, "nobody sits there now"},
      {ts::Player{t, 50}, kBob, "nobody sits there now"},
      {ts::History{t, 7}, kBob, "that hand isn't kept any more"},
      {ts::InviteToTable{kAnn, {requests::TableRef::Game::poker, t}}, kAnn, "they aren't a member here"},
      {ts::InviteToTable{kDan, {requests::TableRef::Game::poker, t}}, kAnn, "they aren't a member here"},
      {ts::InviteToTable{"D" + std::string(42, 'x'), {requests::TableRef::Game::poker, t}}, kAnn,
       "Botty is a bot: add bots from a seat instead"},
      {ts::InviteToTable{kBob, {requests::TableRef::Game::poker, 99}}, kAnn, "that table's closed"},
      {ts::InviteToTable{kBob, {requests::TableRef::Game::blackjack, 1}}, kAnn, "that table's closed"},
  };
  for (const Case& c : cases) {
    // Names the failing case by the index of its request's type, which several cases share.
    SCOPED_TRACE(c.req.index());
    EXPECT_EQ(said(ask(c.req, c.who)), c.answer);
  }
  // Nothing refused took a chip.
  EXPECT_EQ(bank(kBob), std::make_pair(std::int64_t{2'500}, std::int64_t{0}));
}

TEST_F(PokerTablesTest, AMemberKeepsThreeTablesAndTheServerForty) {
  for (int i = 0; i < 3; ++i) make_table(kAnn);
  EXPECT_EQ(said(ask(ToServer(create_req()), kAnn)), "you can have 3 tables open at once");
  // 37 more makers, one table each, bring Ann's three to 40 without any of them meeting the limit
  // of three. They have no row in the users table and no chips from this test.
  for (int i = 3; i < 40; ++i) make_table("M" + std::to_string(i) + std::string(40, 'm'));
  EXPECT_EQ(said(ask(ToServer(create_req()), kBob)), "this server has as many tables as it can keep; join one");
  EXPECT_EQ(tables().tables.size(), 40u);
  // A refused table spends no id: the next one made is 41.
  ASSERT_EQ(said(ask(ToServer(ts::Close{1}), kAnn)), "ok");
  // Ids start at 1, so the 40 tables took 1 to 40. Closing table 1 frees a place but not its
  // number.
  EXPECT_EQ(make_table(kBob), 41u);
}

TEST_F(PokerTablesTest, BotsTakeTheirSeatsUnderTheNamesAskedFor) {
  ts::Create req = create_req();
  req.bots = {{2, records::Level::hard}, {5, records::Level::rookie}};
  req.who = {{5, "Sage"}};
  const std::uint64_t t = make_table(kAnn, req);
  const poker::Room& room = table(t);
  ASSERT_NE(room.game.seat(2), nullptr);
  ASSERT_NE(room.game.seat(5), nullptr);
  EXPECT_EQ(room.game.seat(5)->display, "Sage");
  EXPECT_NE(room.game.seat(2)->display, "Sage");
  // Seat 2 was asked for without a name, so it is checked only for its level and for not taking
  // seat 5's name.
  EXPECT_EQ(room.info(2)->level, static_cast<std::uint8_t>(records::Level::hard));
  // A bot that cannot sit refuses the table, and its id is spent.
  req.bots = {{9, records::Level::rookie}};
  // Seat 9 doesn't exist at a table of six, so the whole request is refused. Unlike a refusal for
  // too many tables, this one comes after an id was taken: t went to the first table and t + 1 to
  // this one, leaving t + 2 next.
  EXPECT_NE(said(ask(ToServer(req), kBob)).find("seat"), std::string::npos);
  EXPECT_EQ(tables().next_table_id, t + 2);
  EXPECT_EQ(tables().table_activity.at(t), service_ms());
}

TEST_F(PokerTablesTest, SittingTakesTheChipsFromTheBankAndStandingGivesThemBack) {
  const std::uint64_t t = make_table(kAnn);
  const Reply sat = ask(ToServer(ts::Sit{t, 1, 500}), kBob);
  const auto* record = msg_of<Record>(sat);
  ASSERT_NE(record, nullptr) << said(sat);
  EXPECT_EQ(record->me.chips, 2'000u);
  EXPECT_EQ(record->me.at_tables, 500u);
  EXPECT_EQ(bank(kBob), std::make_pair(std::int64_t{2'000}, std::int64_t{500}));
  EXPECT_EQ(table(t).chips_in_play(kBob), 500u);

  const Reply topped = ask(ToServer(ts::TopUp{t, 300}), kBob);
  ASSERT_NE(msg_of<Record>(topped), nullptr) << said(topped);
  EXPECT_EQ(bank(kBob), std::make_pair(std::int64_t{1'700}, std::int64_t{800}));

  // Standing answers a bare "ok" and sends the new record as a message, where sitting and topping
  // up answer with it. Clearing here leaves only what standing sends to be counted.
  sender.sent.clear();
  EXPECT_EQ(said(ask(ToServer(ts::Stand{t}), kBob)), "ok");
  EXPECT_EQ(bank(kBob), std::make_pair(std::int64_t{2'500}, std::int64_t{0}));
  const auto told = sender.of<Record>(kBob);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].me.chips, 2'500u);
  EXPECT_EQ(told[0].me.at_tables, 0u);
}

TEST_F(PokerTablesTest, ASeatOrTopUpWhoseChipsCannotLeaveTheBankIsTakenBack) {
  const std::uint64_t t = make_table(kAnn);
  FaultInjector faults(db);
  // Moves the fault one point further on each round, until the request finishes without meeting
  // it. Every round must start with Bob unseated, not watching and with 2,500 in his bank.
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    faults.fail_at(k);
    const Reply r = ask(ToServer(ts::Sit{t, 1, 500}), kBob);
    faults.off();
    if (!std::holds_alternative<Refusal>(r)) {
      ASSERT_EQ(bank(kBob), std::make_pair(std::int64_t{2'000}, std::int64_t{500}));
      // No fault fired, so the request has no point left to fail at. Bob stays seated with 500,
      // which the top-up loop below starts from.
      if (!faults.fired()) break;
      // The seat stood in spite of the fault, so it is undone before the next round. Standing
      // alone isn't enough: the refusal's checks also want him gone from the watchers.
      ASSERT_EQ(said(ask(ToServer(ts::Stand{t}), kBob)), "ok");
      ASSERT_EQ(said(ask(ToServer(ts::Unwatch{t}), kBob)), "ok");
      continue;
    }
    // A refusal must leave no half-done seat: neither the room in memory nor the stored bank may
    // show it.
    ASSERT_FALSE(table(t).seat_of(kBob).has_value());
    ASSERT_FALSE(table(t).watchers.contains(kBob));
    ASSERT_EQ(bank(kBob), std::make_pair(std::int64_t{2'500}, std::int64_t{0}));
  }
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    faults.fail_at(k);
    const Reply r = ask(ToServer(ts::TopUp{t, 300}), kBob);
    faults.off();
    // The first top-up that goes through ends the loop, fault or not, since Bob then holds 800 and
    // the refusal's checks below expect 500.
    if (!std::holds_alternative<Refusal>(r)) {
      ASSERT_EQ(bank(kBob), std::make_pair(std::int64_t{1'700}, std::int64_t{800}));
      ASSERT_EQ(table(t).chips_in_play(kBob), 800u);
      break;
    }
    ASSERT_EQ(table(t).chips_in_play(kBob), 500u);
    ASSERT_EQ(bank(kBob), std::make_pair(std::int64_t{2'000}, std::int64_t{500}));
  }
}

TEST_F(PokerTablesTest, ClosingGivesEverySeatItsStackAndStoresNoneAsHeld) {
  const std::uint64_t t = make_table(kAnn);
  ASSERT_EQ(said(ask(ToServer(ts::Sit{t, 0, 1'000}), kAnn)), "msg:record");
  ASSERT_EQ(said(ask(ToServer(ts::Sit{t, 1, 500}), kBob)), "msg:record");
  // Cat has no seat, so she can hear of the closing only as a watcher.
  ASSERT_EQ(said(ask(ToServer(ts::Watch{t}), kCat)), "msg:snapshot");
  sender.sent.clear();
  EXPECT_EQ(said(ask(ToServer(ts::Close{t}), kAnn)), "ok");
  EXPECT_FALSE(tables().tables.contains(t));
  EXPECT_FALSE(tables().table_activity.contains(t));
  EXPECT_EQ(bank(kAnn), std::make_pair(std::int64_t{10'000}, std::int64_t{0}));
  EXPECT_EQ(bank(kBob), std::make_pair(std::int64_t{2'500}, std::int64_t{0}));
  // The table's audience hears it closed, the watcher too.
  for (const std::string& who : {kAnn, kBob, kCat}) EXPECT_EQ(sender.of<poker::msg::Closed>(who).size(), 1u) << who;
  // A manager may close anyone's table.
  const std::uint64_t u = make_table(kAnn);
  // The last argument is may_manage; without it Bob is refused as not the table's maker.
  EXPECT_EQ(said(ask(ToServer(ts::Close{u}), kBob, true)), "ok");
}

TEST_F(PokerTablesTest, EmotesComeNoCloserThan900Ms) {
  const std::uint64_t t = make_table(kAnn);
  ASSERT_EQ(said(ask(ToServer(ts::Sit{t, 0, 1'000}), kAnn)), "msg:record");
  sender.sent.clear();
  EXPECT_EQ(said(ask(ToServer(ts::Emote{t, "👍"}), kAnn)), "ok");
  clock.advance(std::chrono::milliseconds(500));
  // Only 500 ms after the first, this emote is answered "ok" but not sent on, so the count stays
  // at one.
  EXPECT_EQ(said(ask(ToServer(ts::Emote{t, "👍"}), kAnn)), "ok");
  EXPECT_EQ(sender.of<poker::msg::Emote>(kAnn).size(), 1u);
  clock.advance(std::chrono::milliseconds(400));
  // 900 ms after the first emote but only 400 after the dropped one: a dropped emote doesn't start
  // the wait again.
  EXPECT_EQ(said(ask(ToServer(ts::Emote{t, "👍"}), kAnn)), "ok");
  EXPECT_EQ(sender.of<poker::msg::Emote>(kAnn).size(), 2u);
}

TEST_F(PokerTablesTest, InvitationsComeOncePer20SecondsBetweenTwoMembers) {
  const std::uint64_t t = make_table(kAnn);
  const ToServer invite(ts::InviteToTable{kBob, {requests::TableRef::Game::poker, t}});
  EXPECT_EQ(said(ask(invite, kAnn)), "ok");
  const auto got = sender.of<poker::msg::TableInvite>(kBob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, kAnn);
  EXPECT_EQ(got[0].name, "Ann's table");
  clock.advance(std::chrono::milliseconds(19'999));
  EXPECT_EQ(said(ask(invite, kAnn)), "you've just invited them: give them a moment");
  // Someone else may invite Bob meanwhile.
  EXPECT_EQ(said(ask(invite, kCat)), "ok");
  clock.advance(std::chrono::milliseconds(1));
  // Exactly 20,000 ms after Ann's first invitation; the refused try 1 ms earlier didn't restart
  // the wait. Bob's three are Ann's two and Cat's one.
  EXPECT_EQ(said(ask(invite, kAnn)), "ok");
  EXPECT_EQ(sender.of<poker::msg::TableInvite>(kBob).size(), 3u);

  ASSERT_TRUE(db::add_relation(db, kBob, kCat, db::StoredRelation::blocked, 0).ok());
  // Takes Cat well past her own 20 seconds, so that only the block can refuse her.
  clock.advance(std::chrono::milliseconds(30'000));
  EXPECT_EQ(said(ask(invite, kCat)), "you can't invite someone you've blocked (or who blocked you)");
}

TEST_F(PokerTablesTest, APlayerCardCarriesTheSeatsRating) {
  ts::Create req = create_req();
  req.bots = {{3, records::Level::shark}};
  const std::uint64_t t = make_table(kAnn, req);
  ASSERT_EQ(said(ask(ToServer(ts::Sit{t, 0, 1'000}), kAnn)), "msg:record");
  const Reply bot_card = ask(ToServer(ts::Player{t, 3}), kBob);
  const auto* bot = msg_of<poker::msg::Player>(bot_card);
  ASSERT_NE(bot, nullptr);
  EXPECT_EQ(bot->player.mmr, 1'150u);
  EXPECT_FALSE(bot->player.overall.has_value());
  const Reply ann_card = ask(ToServer(ts::Player{t, 0}), kBob);
  const auto* ann = msg_of<poker::msg::Player>(ann_card);
  ASSERT_NE(ann, nullptr);
  EXPECT_EQ(ann->player.mmr, 1'000u);
  EXPECT_TRUE(ann->player.overall.has_value());
}

TEST(EmoteTurn, OldEntriesGoOnceTheMapIsFull) {
  State state;
  // Counts 0 to 4,096, so 4,097 names, each with its first emote at time 0. None is old enough to
  // go while the map fills.
  for (int i = 0; i <= 4'096; ++i) ASSERT_TRUE(emote_turn(state, "m" + std::to_string(i), 0));
  EXPECT_EQ(state.emote_times.size(), 4'097u);
  EXPECT_FALSE(emote_turn(state, "m1", 899));
  // At 900 ms each of the 4,097 entries has served its wait and can be dropped, leaving only
  // "new". At 899, "m1" still had to be remembered to be refused.
  EXPECT_TRUE(emote_turn(state, "new", 900));
  EXPECT_EQ(state.emote_times.size(), 1u);
}

}  // namespace
}  // namespace qev::casino::testing
