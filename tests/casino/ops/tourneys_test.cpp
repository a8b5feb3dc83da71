/*
 * Sends tournament requests through the casino's ordinary request handler and checks the answer,
 * the tournament list and the member's chips after them. A buy-in moves from a member's bank to
 * her held chips when she enters, and back when she unregisters or the tournament is called off.
 * Regular tournaments are set up by managers, while Bomb Pots and Bounty Poker are found or made
 * when a member asks for a stake. Several tests put tournaments into the list directly to reach
 * its limits.
 */
#include "casino/ops/tourneys.hpp"

#include "casino/ledger/chips_in_play.hpp"
#include "ops_fixture.hpp"
#include "poker/tourney/tourney.hpp"

namespace qev::casino::testing {
namespace {

using poker::TourneyPhase;
using poker::msg::Record;
using TourneyMsg = poker::msg::Tourney;

constexpr std::uint64_t kThirtyDays = 2'592'000'000;

class TourneysTest : public OpsTest {
 protected:
  // Ann can pay for everything asked here. Bob's 500 is short of the 1,000 buy-in, so his entries
  // meet the bank's refusal until a test gives him more.
  TourneysTest() {
    member(kAnn, "Ann");
    member(kBob, "Bob");
    give(kAnn, 100'000);
    give(kBob, 500);
  }

  // A regular tournament an hour from now.
  poker::TourneyRules rules(std::uint64_t buy_in = 1'000) {
    poker::TourneyRules r = poker::tourney::friday_rules(wall_ms() + kHourMs, 0);
    r.name = "Sunday Special";
    r.buy_in = buy_in;
    return r;
  }
  // Sets one up as a manager; its id.
  std::uint64_t set_up(poker::TourneyRules r) {
    // Ann asks with the manager flag and becomes the owner, which is why she can later call the
    // tournament off without that flag.
    const Reply reply = ask(ToServer(ts::TourneyCreate{std::move(r), {}}), kAnn, true);
    const auto* t = msg_of<TourneyMsg>(reply);
    EXPECT_NE(t, nullptr) << said(reply);
    // Ids start at 1, so 0 can stand for a tournament that was not made.
    return t ? t->view.id : 0;
  }
  // Throws for an id that is not listed, so a wrong id fails the test instead of adding an empty
  // entry.
  poker::Tourney& tourney(std::uint64_t id) { return tables().tourneys.at(id); }
  std::uint64_t in_play(const std::string& uid) { return chips_in_play(casino.state, uid); }
};

TEST_F(TourneysTest, EachRequestAnswersOrRefusesAsTheTournamentStands) {
  const std::uint64_t t = set_up(rules());
  auto friday = poker::Tourney::create(50, poker::tourney::friday_rules(wall_ms() + kHourMs, 0), "qev:friday", "Qev");
  ASSERT_TRUE(friday);
  tables().tourneys.emplace(50, std::move(*friday));
  poker::TourneyRules later = rules();
  // One millisecond past the furthest start allowed.
  later.start_ms = wall_ms() + kThirtyDays + 1;
  // The cases run in order against the same casino. Apart from watching, none of them changes
  // anything, so an answer does not hang on the cases before it.
  struct Case {
    ToServer req;
    std::string who;
    bool manager;
    std::string answer;
  } cases[] = {
      {ts::Tourneys{}, kBob, false, "msg:tourneys"},
      {ts::TourneyCreate{rules(), {}}, kBob, false, "tournaments here are set up by people who can manage the server"},
      {ts::TourneyCreate{later, {}}, kAnn, true, "start it within 30 days"},
      {ts::TourneyRegister{99}, kBob, false, "that tournament is gone"},
      {ts::TourneyUnregister{99}, kBob, false, "that tournament is gone"},
      {ts::TourneyWatch{99}, kBob, false, "that tournament is gone"},
      {ts::TourneyCancel{99}, kAnn, true, "that tournament is gone"},
      {ts::TourneyUnwatch{99}, kBob, false, "ok"},
      {ts::TourneyRegister{t}, kBob, false, "the buy-in is 1000 chips and you have 500"},
      {ts::TourneyUnregister{t}, kBob, false, "you aren't registered"},
      {ts::TourneyWatch{t}, kBob, false, "msg:tourney"},
      {ts::TourneyCancel{t}, kBob, false, "only whoever set it up can call it off"},
      {ts::TourneyCancel{50}, kAnn, true, "Qev Friday Night happens every week; it can't be called off"},
      {ts::TimeBomb{50'000}, kBob, false, "Bomb Pots are 100, 1,000 or 10,000 chips to play"},
      {ts::TimeBomb{10'000}, kBob, false, "this Bomb Pot is 10000 chips to play and you have 500"},
      {ts::Bounty{500}, kBob, false, "Bounty Poker is 1,000, 10,000, 50,000 or 100,000 chips to play"},
      {ts::Bounty{1'000}, kBob, false, "this Bounty Poker is 1000 chips to play and you have 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(said(ask(c.req, c.who, c.manager)), c.answer);
  }
  // The stake is checked before the bank, the bank before any sit-and-go is
  // made: none was.
  EXPECT_EQ(tables().tourneys.size(), 2u);
  // The two tournaments are the one set up and the Friday Night put in as 50; no refused entry
  // took anything from Bob.
  EXPECT_EQ(chips_of(kBob), 500);
}

TEST_F(TourneysTest, TwentyRegularTournamentsAtMostAndAMemberMakesNoSitAndGo) {
  poker::TourneyRules bomb = rules();
  // A manager's request that carries Bomb Pot settings is accepted, but the settings are dropped
  // and a regular tournament results.
  bomb.bomb = poker::tourney::bomb_pot_rules(100, wall_ms()).bomb;
  const std::uint64_t first = set_up(bomb);
  EXPECT_FALSE(tourney(first).rules.bomb.has_value());
  // Nineteen more after the first make twenty, so the next request is one too many.
  for (int i = 1; i < 20; ++i) set_up(rules());
  EXPECT_EQ(said(ask(ToServer(ts::TourneyCreate{rules(), {}}), kAnn, true)), "this server keeps 20 tournaments at most");
  // Sit-and-gos do not count; ended tournaments count until dropped.
  ASSERT_EQ(said(ask(ToServer(ts::TimeBomb{100}), kAnn)), "msg:tourney");
  ASSERT_EQ(said(ask(ToServer(ts::TourneyCancel{first}), kAnn, true)), "ok");
  EXPECT_EQ(said(ask(ToServer(ts::TourneyCreate{rules(), {}}), kAnn, true)), "this server keeps 20 tournaments at most");
  // Stands in for the tick that drops ended tournaments; only then is there a free place.
  tables().tourneys.erase(first);
  EXPECT_NE(set_up(rules()), 0u);
}

TEST_F(TourneysTest, BotsAskedForJoinAndARefusedBotDropsTheTournament) {
  const auto made = ask(ToServer(ts::TourneyCreate{rules(), {records::Level::rookie, records::Level::shark}}), kAnn, true);
  const auto* view = msg_of<TourneyMsg>(made);
  ASSERT_NE(view, nullptr) << said(made);
  EXPECT_EQ(view->view.entrants.size(), 2u);
  poker::TourneyRules two = rules();
  // Three bots are asked for and two fit, so the third is refused and the whole request with it,
  // the two that joined included.
  two.max_players = 2;
  EXPECT_EQ(said(ask(ToServer(ts::TourneyCreate{two, {records::Level::rookie, records::Level::rookie,
                                                       records::Level::rookie}}),
                     kAnn, true)),
            "bots can join only while it's open, and not past its most players");
  EXPECT_EQ(tables().tourneys.size(), 1u);
  // The dropped tournament had already taken id 2, and that id is not handed out again.
  EXPECT_EQ(tables().next_tourney_id, 3u);
}

TEST_F(TourneysTest, ABuyInLeavesTheBankAtRegistrationAndComesBackAtUnregistration) {
  const std::uint64_t t = set_up(rules());
  const Reply joined = ask(ToServer(ts::TourneyRegister{t}), kAnn);
  const auto* record = msg_of<Record>(joined);
  ASSERT_NE(record, nullptr) << said(joined);
  EXPECT_EQ(record->me.chips, 99'000u);
  // The buy-in is reported as chips at the tables, so the bank's 99,000 and these 1,000 still add
  // up to what she had.
  EXPECT_EQ(record->me.at_tables, 1'000u);
  EXPECT_EQ(chips_of(kAnn), 99'000);
  EXPECT_EQ(held_of(kAnn), 1'000);
  EXPECT_EQ(in_play(kAnn), 1'000u);
  // A second entry is refused and takes no second buy-in: one unregistration brings her back to
  // the full 100,000.
  EXPECT_EQ(said(ask(ToServer(ts::TourneyRegister{t}), kAnn)), "you're already registered");

  EXPECT_EQ(said(ask(ToServer(ts::TourneyUnregister{t}), kAnn)), "ok");
  EXPECT_EQ(chips_of(kAnn), 100'000);
  EXPECT_EQ(held_of(kAnn), 0);
  // Calling it off gives every buy-in back.
  ASSERT_EQ(said(ask(ToServer(ts::TourneyRegister{t}), kAnn)), "msg:record");
  EXPECT_EQ(said(ask(ToServer(ts::TourneyCancel{t}), kAnn)), "ok");
  EXPECT_EQ(tourney(t).phase, TourneyPhase::cancelled);
  EXPECT_EQ(chips_of(kAnn), 100'000);
  EXPECT_EQ(held_of(kAnn), 0);
}

// Makes one database step after another fail during the registration. Whichever step it is, the
// entry and the moved chips must be there together or both be absent.
TEST_F(TourneysTest, AnEntryWhoseBuyInCannotLeaveTheBankIsNotMade) {
  const std::uint64_t t = set_up(rules());
  FaultInjector faults(db);
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    faults.fail_at(k);
    const Reply r = ask(ToServer(ts::TourneyRegister{t}), kAnn);
    // Switched off before the checks, which read the database themselves.
    faults.off();
    if (!std::holds_alternative<Refusal>(r)) {
      ASSERT_TRUE(tourney(t).is_registered(kAnn));
      ASSERT_EQ(chips_of(kAnn), 99'000);
      ASSERT_EQ(held_of(kAnn), 1'000);
      // An entry made with no fault fired means k lies past the last step, so every point has been
      // tried.
      if (!faults.fired()) break;
      // The request survived its fault, so the entry is undone to let the next round start from
      // 100,000 chips and none held.
      ASSERT_EQ(said(ask(ToServer(ts::TourneyUnregister{t}), kAnn)), "ok");
      continue;
    }
    // A refusal must leave no trace in memory or in the bank.
    ASSERT_FALSE(tourney(t).is_registered(kAnn));
    ASSERT_EQ(chips_of(kAnn), 100'000);
    ASSERT_EQ(held_of(kAnn), 0);
  }
}

TEST_F(TourneysTest, MembersAskingForABombPotLandInTheSameOneUntilItFills) {
  give(kBob, 5'000);
  // Forgets earlier messages, so the one record counted below belongs to this request.
  sender.sent.clear();
  const Reply first = ask(ToServer(ts::TimeBomb{1'000}), kAnn);
  const auto* t = msg_of<TourneyMsg>(first);
  ASSERT_NE(t, nullptr) << said(first);
  const std::uint64_t id = t->view.id;
  // The member hears of the buy-in before the answer.
  ASSERT_EQ(sender.of<Record>(kAnn).size(), 1u);
  EXPECT_EQ(sender.of<Record>(kAnn)[0].me.chips, 99'000u);
  EXPECT_EQ(tourney(id).owner, "qev:bomb");
  EXPECT_EQ(tourney(id).host, "Qev Casino");
  EXPECT_EQ(said(ask(ToServer(ts::TimeBomb{1'000}), kAnn)), "you're waiting for a Bomb Pot already");
  const Reply second = ask(ToServer(ts::TimeBomb{1'000}), kBob);
  ASSERT_NE(msg_of<TourneyMsg>(second), nullptr) << said(second);
  // Bob asked for the same stake while Ann's Bomb Pot was open, so he is entered in hers and no
  // second one is made.
  EXPECT_EQ(msg_of<TourneyMsg>(second)->view.id, id);
  // One Bomb Pot at a time; another stake is another tournament.
  EXPECT_EQ(said(ask(ToServer(ts::TimeBomb{100}), kBob)), "you're waiting for a Bomb Pot already");
  const std::string fay = "F" + std::string(42, 'f');
  give(fay, 100);
  ASSERT_EQ(said(ask(ToServer(ts::TimeBomb{100}), fay)), "msg:tourney");
  // One at 1,000 with Ann and Bob, one at 100 with Fay; Bob's refused request made none.
  EXPECT_EQ(tables().tourneys.size(), 2u);
  // A Bomb Pot cannot be called off, not even by a manager.
  EXPECT_EQ(said(ask(ToServer(ts::TourneyCancel{id}), kAnn, true)),
            "a Bomb Pot starts by itself (leave it with Unregister before it does)");

  // Three more fill it: it starts at once, and every buy-in stays held.
  for (const std::string& uid : {kCat, kDan, std::string("E" + std::string(42, 'e'))}) {
    // Exactly the stake, so paying it leaves 0 in the bank and 1,000 held. With Ann and Bob these
    // three make the five that fill it.
    give(uid, 1'000);
    ASSERT_EQ(said(ask(ToServer(ts::TimeBomb{1'000}), uid)), "msg:tourney");
    EXPECT_EQ(chips_of(uid), 0);
    EXPECT_EQ(held_of(uid), 1'000);
  }
  EXPECT_EQ(tourney(id).phase, TourneyPhase::running);
  EXPECT_FALSE(tourney(id).tables.empty());
  // Starting does not settle the buy-in: it goes on counting as in play while the tournament runs.
  EXPECT_EQ(in_play(kAnn), 1'000u);
}

TEST_F(TourneysTest, FortySitAndGosOfAKindNotEndedAtMost) {
  for (std::uint64_t id = 1; id <= 40; ++id) {
    auto t = poker::Tourney::create(id, poker::tourney::bounty_rules(1'000, wall_ms()), "qev:bounty", "Qev Casino");
    ASSERT_TRUE(t);
    tables().tourneys.emplace(id, std::move(*t));
  }
  // The forty were given ids by hand, so the counter is moved past them; a new tournament would
  // otherwise meet an id already taken.
  tables().next_tourney_id = 41;
  // No open one at this stake, and no room for one more.
  EXPECT_EQ(said(ask(ToServer(ts::Bounty{10'000}), kAnn)), "every Bounty Poker table is busy: try again in a minute");
  // An open one at the stake is joined all the same; Bomb Pots count apart.
  EXPECT_EQ(said(ask(ToServer(ts::Bounty{1'000}), kAnn)), "msg:tourney");
  // Forty Bounty tournaments are still going, yet a new Bomb Pot is made, since the limit is kept
  // for each kind.
  EXPECT_EQ(said(ask(ToServer(ts::TimeBomb{1'000}), kAnn)), "msg:tourney");
  // One that has ended makes room.
  tourney(40).ended_ms = wall_ms();
  give(kBob, 10'000);
  EXPECT_EQ(said(ask(ToServer(ts::Bounty{10'000}), kBob)), "msg:tourney");
  // The forty, the Bomb Pot and the new Bounty at 10,000. The ended one makes room under the limit
  // but stays in the list until a tick drops it.
  EXPECT_EQ(tables().tourneys.size(), 42u);
}

}  // namespace
}  // namespace qev::casino::testing
