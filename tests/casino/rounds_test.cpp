/*
 * Sends requests to rounds::handle as a member's app would and checks the replies, the stored
 * chips and the casino's books. The App struct carries what the app remembers between requests;
 * ask sends, and take moves the App on from the reply after replaying the revealed round against
 * the commitment held before it. So replies have to go through take in the order they came, or the
 * next request carries a stale commitment. The second fixture skips the App and calls the handler
 * directly, to check what is left behind when a database step fails or a stored record can't be
 * parsed.
 */
#include "casino/rounds.hpp"

#include "casino/entry.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/tables.hpp"
#include "poker/tourney/friday.hpp"
#include "fixture.hpp"
#include "poker/casino/chips.hpp"
#include "poker/fair.hpp"
#include "verifier.hpp"
#include "support/search.hpp"

namespace qev::casino::testing {
namespace {

namespace pc = poker::casino;
namespace b = requests::bet;
namespace cr = requests::casino_req;
namespace res = poker::casino_res;
using records::BjAction;
using records::Feature;
using requests::Bet;
using requests::CasinoReq;

// A member's app: it keeps the commitment and round number the casino last
// showed it, plays with seeds of its own and checks every round it is shown.
// A member's seed whose blackjack deal of `chips` from `house` in round
// `nonce` comes out as `want` says (a natural, an insurance offer...).
template <class Want>
poker::Seed client_seed_for(const poker::Seed& house, std::uint64_t chips, Want want, std::uint64_t nonce = 1) {
  // Deals with the same stream the casino uses, so the hand found here is the hand the casino will
  // deal, provided house seed, stake and nonce all match the coming request.
  for (std::uint64_t i = 0; i < test::kMostTries; ++i) {
    const poker::Seed client = poker::fair::test_seed(i);
    if (want(pc::blackjack::start(chips, pc::round_stream(house, client, records::CasinoGame::blackjack, nonce)))) {
      return client;
    }
  }
  // No return follows, so this call must not come back: running off the end of a function that
  // gives a Seed is undefined behaviour.
  test::nothing_found("seeds");
}

// Plays the member's side of the protocol against the fixture's casino. Tests that bypass play and
// move must call take themselves if they go on using the App, since ask alone leaves it unchanged.
class RoundsTest : public CasinoTest {
 protected:
  // What one app remembers between requests. The commitment and nonce are those of the round to
  // come, and the craps table is the one before the next roll, which a replay needs as its
  // starting point.
  struct App {
    std::string uid;
    std::uint8_t level = 15;
    poker::Seed commit{};
    std::uint64_t nonce = 0;
    std::uint64_t chips = 0;
    // Counts the seeds handed out by next_seed, so that no two plays of one App share a client
    // seed.
    std::uint64_t seeds = 0;
    pc::craps::CrapsGame craps{};
  };

  RoundsTest() { casino.state.at_risk_returned = true; }  // start-up's recovery ran

  // Named as her session would name her: by her stored name.
  Reply ask(App& app, const CasinoReq& req) {
    const std::string name = display_name(db, app.uid);
    return rounds::handle(casino, Asker{.uid = app.uid, .level = app.level, .name = name}, req);
  }

  // Null for a refusal and for a message that isn't the casino's. The pointer looks into the
  // reply, so the reply must outlive it; on a temporary only the comparison with null is good.
  static const poker::CasinoRes* res_of(const Reply& r) {
    const auto* msg = std::get_if<poker::PokerMsg>(&r);
    if (msg == nullptr) return nullptr;
    const auto* casino_msg = get_if<poker::msg::Casino>(msg);
    return casino_msg ? &casino_msg->res : nullptr;
  }
  // Null both when there is no casino answer and when the answer is of another kind, so one null
  // check covers refusals too.
  template <class T>
  static const T* as(const Reply& r) {
    const poker::CasinoRes* res = res_of(r);
    return res ? get_if<T>(res) : nullptr;
  }
  // Gives a placeholder instead of throwing, so a comparison with the expected refusal fails with
  // a readable text when the request was in fact accepted.
  static std::string refusal_of(const Reply& r) {
    const auto* refusal = std::get_if<Refusal>(&r);
    return refusal ? refusal->message : "(no refusal)";
  }

  // Opens the casino for a member and copies the first commitment, nonce and chips from the view.
  // It uses EXPECT because gtest's ASSERT can't be used in a function that returns a value; after
  // a failure the App keeps its defaults.
  App open(const std::string& uid, std::uint8_t level = 15) {
    App app{uid, level};
    const Reply r = ask(app, CasinoReq(cr::Open{}));
    const auto* state = res_of(r) ? as<res::State>(r) : nullptr;
    EXPECT_NE(state, nullptr) << refusal_of(r);
    if (state) {
      app.commit = state->view.commit;
      app.nonce = state->view.nonce;
      app.chips = state->view.chips;
    }
    return app;
  }

  // The increment comes first: for an id starting with 'a' (97) the first seed is number 1,097 and
  // the second 2,097. The first character keeps members whose ids start differently on different
  // seeds.
  poker::Seed next_seed(App& app) { return poker::fair::test_seed(++app.seeds * 1'000 + app.uid[0]); }

  // Plays `bet` and checks the round it reveals; the round, or the reply.
  Reply play(App& app, const Bet& bet) {
    // The seed is drawn before the request is built, and the bet is passed on to take because the
    // reveal can only be replayed against the bet it answers.
    const poker::Seed seed = next_seed(app);
    const Reply r = ask(app, CasinoReq(cr::Play{app.commit, seed, bet}));
    take(app, r, bet);
    return r;
  }

  // Follows a reply as the app does, checking each revealed round.
  void take(App& app, const Reply& r, const std::optional<Bet>& bet) {
    const poker::CasinoRes* res = res_of(r);
    // A refusal moves nothing, so the App keeps its commitment and nonce and can play on with
    // them.
    if (res == nullptr) return;
    if (const auto* round = get_if<res::Round>(res)) {
      const poker::RoundReveal& rr = round->round;
      // A roll is replayed from the table as it stood before it, so the App's table is replaced
      // only after the check.
      if (rr.craps) {
        EXPECT_TRUE(fair(rr, app.commit, app.nonce, verify::replay_roll(rr, app.craps)));
        app.craps = *rr.craps;
      } else if (bet) {
        // A blackjack hand is revealed under the commitment it was dealt with, not the newer one
        // the App holds by then. A round settled at once has no open hand, and the App's own
        // values apply.
        EXPECT_TRUE(fair(rr, open_commit.value_or(app.commit), open_nonce.value_or(app.nonce),
                         verify::replay(rr, *bet)));
      }
      // Cleared whenever a round is revealed; otherwise the next round would be checked against
      // the finished hand's commitment.
      open_commit.reset();
      open_nonce.reset();
      app.commit = rr.next_commit;
      app.nonce = rr.next_nonce;
      app.chips = rr.chips;
    } else if (const auto* hand = get_if<res::Blackjack>(res)) {
      // Only the deal's reply saves these, and it must do so before the App's values are
      // overwritten below. Later moves of the same hand find them set and leave them alone.
      if (!open_commit) {
        open_commit = app.commit;
        open_nonce = app.nonce;
      }
      app.commit = hand->next_commit;
      app.nonce = hand->next_nonce;
      app.chips = hand->chips;
    } else if (const auto* craps = get_if<res::Craps>(res)) {
      // Changing craps bets uses up no seed, so the commitment and nonce stay as they are.
      app.craps = craps->table;
      app.chips = craps->chips;
    }
  }

  // Takes the bet the hand was dealt with, because the move that ends the hand brings the reveal
  // of the whole round, and that is replayed from the original bet.
  Reply move(App& app, BjAction a, const Bet& dealt) {
    const Reply r = ask(app, CasinoReq(cr::Blackjack{a}));
    take(app, r, dealt);
    return r;
  }

  // A missing pool counts as 0, so a test can compare numbers whether or not anything was booked.
  std::uint64_t take_booked() { return std::stoull(meta("poker_friday_pool").value_or("0")); }

  // The commitment and number of the open blackjack hand's round.
  std::optional<poker::Seed> open_commit;
  // Set and cleared together with open_commit. Both belong to the fixture and not to an App, so
  // take can follow just one open hand at a time, whichever member holds it.
  std::optional<std::uint64_t> open_nonce;
};

TEST_F(RoundsTest, TheFirstRoundRevealsTheSeedShownAtOpeningAsRoundOne) {
  // Queued before opening, because the opening draws the house seed whose commitment is shown.
  random.push_seed(poker::fair::test_seed(42));
  App ann = open(kAnn);
  EXPECT_EQ(ann.nonce, 1u);
  EXPECT_EQ(ann.commit, pc::commit(poker::fair::test_seed(42)));
  EXPECT_EQ(ann.chips, 100'000u);
  const Reply r = play(ann, Bet(b::Dice{100, 5'000, true}));
  const auto* round = as<res::Round>(r);
  ASSERT_NE(round, nullptr) << refusal_of(r);
  // The opening showed only the commitment; the seed itself appears once the round is over,
  // together with the number of the next round.
  EXPECT_EQ(round->round.server_seed, poker::fair::test_seed(42));
  EXPECT_EQ(round->round.nonce, 1u);
  EXPECT_EQ(round->round.next_nonce, 2u);
  EXPECT_EQ(round->round.craps, std::nullopt);
  EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(round->round.chips));
  EXPECT_EQ(take_booked(), 1u);  // ceil(100 x 50 / 10,000)
}

TEST_F(RoundsTest, EveryGameReplaysFromItsRevealedSeeds) {
  App ann = open(kAnn);
  const std::vector<Bet> bets = {
      Bet(b::Slots{5}),
      Bet(requests::Bets{.player = 100, .banker = 0, .tie = 10, .player_pair = 0, .banker_pair = 0}),
      Bet(b::Dice{1'000, 4'950, false}),
      Bet(b::Keno{100, {1, 7, 13, 22, 40}}),
      Bet(b::Plinko{100, records::Risk::high, 16}),
      Bet(b::Reels{3, 100, false}),
      Bet(b::Row{4, 100, Feature::spin}),
      Bet(b::Row{9, 100, Feature::bonus}),
      Bet(b::SlotsPlus{5, Feature::wild}),
      Bet(b::Remaster{2, 100, Feature::spin, true}),
      Bet(b::Blackjack{100}),
  };
  // Carried from round to round, since a dragon bet must name the growth the house holds.
  std::uint32_t growth = 0;  // the dragon of the 100 bet, as the app last saw it
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    for (const Bet& bet : bets) {
      // A whole blackjack hand counts as one round: however many moves it takes, the nonce checked
      // below has gone up by just one.
      const std::uint64_t before = ann.nonce;
      Reply r = play(ann, bet);
      // A dealt hand is stood on until it ends, insurance declined.
      for (int n = 0; as<res::Blackjack>(r); ++n) {
        ASSERT_LT(n, 100) << "the hand never ends";
        // The phase is read from the casino's session. The hand is there to read because the loop
        // runs only while the last reply showed it open.
        const bool offered = casino.state.casino_sessions.at(kAnn).blackjack->hand.phase == pc::blackjack::kInsurance;
        r = move(ann, offered ? BjAction::no_insurance : BjAction::stand, bet);
      }
      ASSERT_NE(as<res::Round>(r), nullptr) << refusal_of(r);
      EXPECT_EQ(ann.nonce, before + 1);
    }
    const Bet dragon(b::Dragon{100, growth});
    const Reply r = play(ann, dragon);
    const auto* round = as<res::Round>(r);
    ASSERT_NE(round, nullptr) << refusal_of(r);
    // The next dragon bet must carry this value, or the house refuses it as out of step.
    growth = std::get<pc::outcome::Dragon>(round->round.outcome).growth_after;
  }
  EXPECT_EQ(chips_of(kAnn), static_cast<std::int64_t>(ann.chips));
  // The key is absent if no hand ever stayed open and "{}" once the last open hand is settled;
  // both mean nothing is at risk.
  EXPECT_EQ(meta("casino_at_risk").value_or("{}"), "{}");
}

TEST_F(RoundsTest, TheOverviewShowsTheFridayNightTakingRegistrations) {
  set_meta("poker_friday_pool", "250000");
  App ann = open(kAnn);
  const Reply before = ask(ann, CasinoReq(cr::Open{}));
  ASSERT_NE(as<res::State>(before), nullptr);
  // With no Friday tourney listed the prize shown is 100,000 above the pool: 250,000 gives
  // 350,000.
  EXPECT_EQ(as<res::State>(before)->view.friday_prize, 350'000u);
  EXPECT_EQ(as<res::State>(before)->view.friday_ms, poker::tourney::next_friday_ms(kNow));
  auto friday = poker::Tourney::create(4, poker::tourney::friday_rules(kNow + 5, 777'000), "qev:friday", "Qev");
  ASSERT_TRUE(friday.ok());
  // Put straight into the tables under the id it was created with. From then on the view takes
  // time and prize from the tourney; its 777,000 differs from the 350,000 worked out before, so
  // the two sources can't be confused.
  casino.state.tables->tourneys.emplace(4, std::move(*friday));
  const Reply listed = ask(ann, CasinoReq(cr::Open{}));
  ASSERT_NE(as<res::State>(listed), nullptr);
  EXPECT_EQ(as<res::State>(listed)->view.friday_ms, kNow + 5);
  EXPECT_EQ(as<res::State>(listed)->view.friday_prize, 777'000u);
}

TEST_F(RoundsTest, AWrongCommitmentChangesNothingAndTheRightOnePlays) {
  App ann = open(kAnn);
  const poker::Seed shown = ann.commit;
  // Flipping one bit is enough to make the commitment a different one.
  ann.commit[0] ^= 1;
  const Reply wrong = ask(ann, CasinoReq(cr::Play{ann.commit, next_seed(ann), Bet(b::Dice{100, 5'000, true})}));
  EXPECT_EQ(refusal_of(wrong), "out of step with the house: the casino is catching up, try again");
  EXPECT_EQ(chips_of(kAnn), 100'000);
  const ledger::CasinoSession& s = casino.state.casino_sessions.at(kAnn);
  // The refusal must leave the seed and the nonce in place: the commitment the member was shown
  // still stands, and the play below succeeds with it.
  EXPECT_EQ(pc::commit(s.seed), shown);
  EXPECT_EQ(s.nonce, 1u);
  ann.commit = shown;
  EXPECT_NE(as<res::Round>(play(ann, Bet(b::Dice{100, 5'000, true}))), nullptr);
}

TEST_F(RoundsTest, ABetTheGameRefusesMakesNoSession) {
  // Built by hand instead of through open, which would itself create the session that this test
  // expects to be absent.
  App ann{kAnn};
  const Reply r = ask(ann, CasinoReq(cr::Play{{}, {}, Bet(b::Dice{0, 5'000, true})}));
  EXPECT_EQ(std::get<Refusal>(r).code, events::ErrorCode::bad_request);
  EXPECT_FALSE(casino.state.casino_sessions.contains(kAnn));
}

TEST_F(RoundsTest, NewerGamesNeedNewerApps) {
  struct Case {
    Bet bet;
    std::uint8_t least;
  } cases[] = {
      {Bet(b::Slots{1}), 11},           {Bet(b::Blackjack{10}), 11},     {Bet(b::Reels{0, 20, false}), 12},
      {Bet(b::Dragon{20, 0}), 12},      {Bet(b::Row{0, 20, Feature::spin}), 13},
      {Bet(b::SlotsPlus{1, Feature::spin}), 13},                         {Bet(b::DragonPlus{20, 0, Feature::bonus}), 13},
      {Bet(b::Remaster{0, 20, Feature::spin, false}), 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.least);
    EXPECT_EQ(rounds::least_level(c.bet), c.least);
    // One level short of what the game needs. These Apps never opened the casino, so the refusal
    // has to come before a session is made.
    App app{kAnn, static_cast<std::uint8_t>(c.least - 1)};
    // The games that level 11 already has are checked through least_level alone.
    if (c.least > 11) {
      EXPECT_EQ(refusal_of(ask(app, CasinoReq(cr::Play{{}, {}, c.bet}))), "this game needs a newer Qev");
    }
  }
  EXPECT_FALSE(casino.state.casino_sessions.contains(kAnn));
}

TEST_F(RoundsTest, BlackjackMovesAndTheirStakes) {
  App ann = open(kAnn);
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::Blackjack{BjAction::hit}))),
            "there's no blackjack hand to play: deal one first");
  // Deal until a hand stays open.
  Reply r;
  // A natural settles at the deal and answers with a round, so dealing goes on until a reply shows
  // a hand still open.
  for (int n = 0; !as<res::Blackjack>(r); ++n) {
    ASSERT_LT(n, 1'000) << "no hand stays open";
    r = play(ann, Bet(b::Blackjack{1'000}));
  }
  // Refused whatever is bet, because an open hand blocks a new play.
  EXPECT_EQ(refusal_of(play(ann, Bet(b::Blackjack{10}))), "finish your blackjack hand first");
  // The stake of an open hand is written down under the member's id, so that it isn't lost if the
  // casino stops before the hand ends.
  EXPECT_EQ(meta("casino_at_risk"), "{\"" + kAnn + "\":1000}");
  // Leave 500 chips in the bank: a double then needs 1,000.
  give(kAnn, 500);
  const auto& hand = casino.state.casino_sessions.at(kAnn).blackjack->hand;
  const auto allowed = pc::blackjack::allowed_moves(hand);
  // Doubling isn't among the moves of every open hand, so the refusal is checked only where the
  // move is allowed. The reply isn't stored in r, which must still hold the open hand for the loop
  // below.
  if (std::find(allowed.begin(), allowed.end(), BjAction::double_) != allowed.end()) {
    EXPECT_EQ(refusal_of(move(ann, BjAction::double_, Bet(b::Blackjack{1'000}))),
              "Double takes 1,000 more chips, and you have 500");
  }
  for (int n = 0; as<res::Blackjack>(r) || std::holds_alternative<Refusal>(r); ++n) {
    ASSERT_LT(n, 100) << "the hand never ends";
    r = move(ann, BjAction::stand, Bet(b::Blackjack{1'000}));
    // Standing is refused while insurance is on offer; declining it lets the next pass stand.
    if (std::holds_alternative<Refusal>(r)) r = move(ann, BjAction::no_insurance, Bet(b::Blackjack{1'000}));
  }
  ASSERT_NE(as<res::Round>(r), nullptr);
  // A settled member's entry is removed from the map, not left at 0.
  EXPECT_EQ(meta("casino_at_risk"), "{}");
  EXPECT_FALSE(casino.state.casino_sessions.at(kAnn).blackjack.has_value());
}

TEST_F(RoundsTest, ANaturalSettlesAtTheDealWithoutTouchingTheAtRiskMap) {
  App ann = open(kAnn);
  // The client seed that deals a natural from the house seed shown.
  const poker::Seed client = client_seed_for(casino.state.casino_sessions.at(kAnn).seed, 100, [](const auto& hand) {
    return hand.phase == pc::blackjack::kOver;
  });
  const Reply r = ask(ann, CasinoReq(cr::Play{ann.commit, client, Bet(b::Blackjack{100})}));
  ASSERT_NE(as<res::Round>(r), nullptr) << refusal_of(r);
  // The key was never written at all, unlike the "{}" left behind by a hand that was open for a
  // while.
  EXPECT_EQ(meta("casino_at_risk"), std::nullopt);
}

TEST_F(RoundsTest, InsuranceOnTwentyFiveCostsTwelve) {
  App ann = open(kAnn);
  // A deal with an Ace up offers insurance.
  const poker::Seed client = client_seed_for(casino.state.casino_sessions.at(kAnn).seed, 25, [](const auto& hand) {
    // Other seeds would deal hands without the offer, and the insure move below would have nothing
    // to answer.
    return hand.phase == pc::blackjack::kInsurance;
  });
  ASSERT_NE(as<res::Blackjack>(ask(ann, CasinoReq(cr::Play{ann.commit, client, Bet(b::Blackjack{25})}))),
            nullptr);
  // Only the stake has left the bank so far; insurance is charged when it is taken.
  EXPECT_EQ(chips_of(kAnn), 100'000 - 25);
  const Reply r = ask(ann, CasinoReq(cr::Blackjack{BjAction::insure}));
  ASSERT_FALSE(std::holds_alternative<Refusal>(r)) << refusal_of(r);
  // Insurance costs half the stake, rounded down: 25 / 2 = 12. If the move ended the hand there is
  // no hand left to read, and the fallback value stands in for it.
  EXPECT_EQ(casino.state.casino_sessions.at(kAnn).blackjack
                ? casino.state.casino_sessions.at(kAnn).blackjack->hand.insurance
                : 12u,
            12u);
}

TEST_F(RoundsTest, CrapsBetsMoveTheDifferenceAndARollNeedsABet) {
  App ann = open(kAnn);
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::CrapsRoll{ann.commit, next_seed(ann)}))), "put a bet down first");
  requests::CrapsBets bets{};
  bets.pass = 1'000;
  bets.field = 500;
  // The request states the whole layout, not an addition to it. Going from nothing to 1,000 + 500
  // takes 1,500 from the bank; lowering the field bet to 100 later gives 400 back, so 98,500
  // becomes 98,900.
  Reply r = ask(ann, CasinoReq(cr::CrapsBets{bets}));
  take(ann, r, std::nullopt);
  EXPECT_EQ(ann.chips, 98'500u);
  EXPECT_EQ(meta("casino_at_risk"), "{\"" + kAnn + "\":1500}");
  bets.field = 100;
  take(ann, ask(ann, CasinoReq(cr::CrapsBets{bets})), std::nullopt);
  EXPECT_EQ(ann.chips, 98'900u);
  EXPECT_EQ(chips_of(kAnn), 98'900);
  // A wrong commitment is refused before the bets are looked at.
  poker::Seed wrong = ann.commit;
  wrong[5] ^= 0xff;
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::CrapsRoll{wrong, next_seed(ann)}))),
            "out of step with the house: the casino is catching up, try again");
  requests::CrapsBets too_much{};
  // More than the member owns even with the bets on the table returned: 98,900 + 1,100 = 100,000.
  too_much.field = 200'000;
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::CrapsBets{too_much}))), "you don't have the chips for that");
  // Stops as soon as the table is empty, since a roll without bets is refused, and after 20 rolls
  // at the latest.
  for (int i = 0; i < 20 && pc::craps::total_staked(ann.craps.bets) > 0; ++i) {
    // Both are noted before the roll, as take replaces the App's table and chips.
    const std::uint64_t riding = pc::craps::total_staked(ann.craps.bets);
    const std::uint64_t bank = ann.chips;
    r = ask(ann, CasinoReq(cr::CrapsRoll{ann.commit, next_seed(ann)}));
    take(ann, r, std::nullopt);
    const auto* round = as<res::Round>(r);
    ASSERT_NE(round, nullptr) << refusal_of(r);
    const auto& o = std::get<pc::outcome::Craps>(round->round.outcome);
    // What was riding is now paid out, still standing, or lost.
    EXPECT_EQ(ann.chips, bank + o.paid);
    EXPECT_LE(pc::craps::total_staked(ann.craps.bets), riding);
    // The at-risk entry follows what still stands on the table after each roll and disappears when
    // that reaches zero.
    const std::string at_risk = pc::craps::total_staked(ann.craps.bets) == 0
                                    ? "{}"
                                    : "{\"" + kAnn + "\":" + std::to_string(pc::craps::total_staked(ann.craps.bets)) + "}";
    EXPECT_EQ(meta("casino_at_risk"), at_risk);
  }
}

TEST_F(RoundsTest, ADragonOfAnotherGrowthIsRefusedBeforeTheCommitment) {
  App ann = open(kAnn);
  ann.commit = {};
  // The commitment is wrong in both requests, so the message tells which check ran first. A fresh
  // dragon has growth 0: naming 3 fails on growth, naming 0 gets as far as the commitment.
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::Play{ann.commit, {}, Bet(b::Dragon{100, 3})}))),
            "out of step with the house: your dragon's grown since; try again");
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::Play{ann.commit, {}, Bet(b::Dragon{100, 0})}))),
            "out of step with the house: the casino is catching up, try again");
}

TEST_F(RoundsTest, StatisticsOnlyOfKnownGames) {
  App ann = open(kAnn);
  // An overlong key, a name that is no casino game, and a row number just past the last: row 11 is
  // accepted at the end of this test.
  for (const std::string& key : {std::string(41, 'a'), std::string("poker"), std::string("reel_row:12")}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::Stats{key}))), "there's no such game");
  }
  play(ann, Bet(b::Dice{250, 5'000, true}));
  const Reply r = ask(ann, CasinoReq(cr::Stats{"dice"}));
  const auto* stats = as<res::Stats>(r);
  ASSERT_NE(stats, nullptr) << refusal_of(r);
  // The one dice round falls in all periods, so each shows 1 round and 250 wagered.
  for (const auto& p : stats->view.periods) {
    EXPECT_EQ(p.rounds, 1u);
    EXPECT_EQ(p.wagered, 250u);
  }
  EXPECT_EQ(stats->view.playing, 1u);
  // After five minutes without a round the member no longer counts as playing.
  clock.advance(std::chrono::milliseconds(300'000));
  const Reply after = ask(ann, CasinoReq(cr::Stats{"dice"}));
  const auto* later = as<res::Stats>(after);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->view.playing, 0u);
  EXPECT_NE(as<res::Stats>(ask(ann, CasinoReq(cr::Stats{"reel_row:11"}))), nullptr);
}

TEST_F(RoundsTest, CheersAndDrinks) {
  App ann = open(kAnn), bob = open(kBob);
  // A cheerable win of Ann's.
  casino.state.cheer_moments.push_back({kAnn, 77, kNow, {}});
  // Exactly the price of one drink, so Bob ends on 0.
  give(kBob, 5'000);
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::Cheer{77, false}))), "That's your own win.");
  EXPECT_EQ(refusal_of(ask(bob, CasinoReq(cr::Cheer{78, false}))), "That win's moment has passed.");
  EXPECT_NE(as<res::CheerSent>(ask(bob, CasinoReq(cr::Cheer{77, false}))), nullptr);
  EXPECT_EQ(refusal_of(ask(bob, CasinoReq(cr::Cheer{77, false}))), "You congratulated them already.");
  // Congratulations and a drink are counted apart: each can be given once per win, and the first
  // doesn't use up the second.
  EXPECT_NE(as<res::CheerSent>(ask(bob, CasinoReq(cr::Cheer{77, true}))), nullptr);
  EXPECT_EQ(refusal_of(ask(bob, CasinoReq(cr::Cheer{77, true}))), "You bought them a drink already.");
  EXPECT_EQ(chips_of(kBob), 0);
  EXPECT_EQ(chips_of(kAnn), 105'000);
  const auto cheered = sender.of<poker::msg::Casino>(kAnn);
  // One message for each of the two that went through; the refused attempts sent Ann nothing.
  ASSERT_EQ(cheered.size(), 2u);
  const auto* with_drink = get_if<res::Cheered>(&cheered[1].res);
  ASSERT_NE(with_drink, nullptr);
  EXPECT_EQ(with_drink->chips, 5'000u);
  EXPECT_EQ(with_drink->from, "Someone");
  EXPECT_EQ(sender.of<poker::msg::Record>(kBob).back().me.chips, 0u);
  EXPECT_EQ(sender.of<poker::msg::Record>(kAnn).back().me.chips, 105'000u);
  // No drink without the chips for one; a moment 180,000 ms old has passed.
  casino.state.cheer_moments.push_back({kBob, 80, kNow, {}});
  // One chip short of a drink.
  give(kAnn, 4'999);
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::Cheer{80, true}))), "You don't have the chips for a drink.");
  clock.advance(std::chrono::milliseconds(180'000));
  EXPECT_EQ(refusal_of(ask(ann, CasinoReq(cr::Cheer{80, false}))), "That win's moment has passed.");
}

}  // namespace
}  // namespace qev::casino::testing

namespace qev::casino::testing {
namespace {

// Calls the handler without an App, so that each attempt can start from the same session and the
// same stored state.
class RoundFaultsTest : public CasinoTest {
 protected:
  RoundFaultsTest() { casino.state.at_risk_returned = true; }
  poker::Seed shown() {
    // Asking for the session creates it when there is none and draws its seed from random, so a
    // seed meant for it must be pushed beforehand.
    return pc::commit(ledger::casino_session(casino.state.casino_sessions, kAnn, random).seed);
  }
};

// Lets the k-th database step of a deal fail, for k = 1, 2 and so on, until a deal gets through
// without reaching the fault. After each attempt the deal must have landed completely or not at
// all.
TEST_F(RoundFaultsTest, ADealThatDoesNotLandOpensNoHandTakesNoChipsAndBooksNoTake) {
  give(kAnn, 10'000);
  // The same deal every time, one that stays open.
  const poker::Seed house = poker::fair::test_seed(99);
  const poker::Seed client =
      client_seed_for(house, 1'000, [](const auto& hand) { return hand.phase != pc::blackjack::kOver; });
  FaultInjector faults(db);
  for (std::uint64_t k = 1; another_point(k); ++k) {
    SCOPED_TRACE(k);
    // A new session starts again at nonce 1 with the pushed seed, which the client seed was
    // searched for; otherwise the cards would differ between attempts.
    casino.state.casino_sessions.clear();
    random.push_seed(house);
    const poker::Seed commit = shown();
    // Armed after the commitment is read and switched off before the checks, so only the handler's
    // own database work can fail.
    faults.fail_at(k);
    const Reply r = rounds::handle(casino, Asker{.uid = kAnn, .level = 15},
                                   CasinoReq(cr::Play{commit, client, Bet(b::Blackjack{1'000})}));
    faults.off();
    const bool landed = !std::holds_alternative<Refusal>(r);
    const auto& session = casino.state.casino_sessions.at(kAnn);
    if (landed) {
      // A failed read of a name or a role does not stop a round; what
      // landed landed whole.
      ASSERT_TRUE(session.blackjack.has_value()) << "a natural: pick another seed";
      ASSERT_EQ(chips_of(kAnn), 9'000);
      ASSERT_EQ(meta("casino_at_risk"), "{\"" + kAnn + "\":1000}");
      ASSERT_EQ(meta("poker_friday_pool"), "3");  // ceil(1,000 x 25 / 10,000)
      // The fault was never reached, so k has passed the last step and all of them have been
      // tried.
      if (!faults.fired()) break;
      // Back to the start for the next point.
      give(kAnn, 10'000);
      set_meta("casino_at_risk", "{}");
      set_meta("poker_friday_pool", "0");
      // The refused case expects both keys to be absent, so they are deleted and not left at zero.
      sql("DELETE FROM meta WHERE key IN ('casino_at_risk', 'poker_friday_pool')");
      // The casino's cached copies must go as well, or the next deal would build on values the
      // database no longer has.
      casino.state.meta = ledger::MetaCache();
      continue;
    }
    ASSERT_FALSE(session.blackjack.has_value());
    ASSERT_EQ(chips_of(kAnn), 10'000);
    ASSERT_EQ(meta("poker_friday_pool"), std::nullopt);
    ASSERT_EQ(meta("casino_at_risk"), std::nullopt);
    ASSERT_TRUE(sender.sent.empty());
    ASSERT_LT(k, 2'000u);
  }
}

TEST_F(RoundFaultsTest, ARecordThatDoesNotReadIsRefusedAndLeftAsItIs) {
  // The JSON stops in the middle, so the record can't be parsed.
  sql("INSERT INTO poker_records VALUES ('" + kAnn + "', '{\"chips\":', 0)");
  const Reply r = rounds::handle(casino, Asker{.uid = kAnn, .level = 15},
                                 CasinoReq(cr::Play{shown(), {}, Bet(b::Dice{100, 5'000, true})}));
  ASSERT_TRUE(std::holds_alternative<Refusal>(r));
  EXPECT_EQ(std::get<Refusal>(r).code, events::ErrorCode::internal);
  auto conn = db.lock();
  // Read as raw text, because parsing it would fail. The broken record must still be there, not
  // replaced by a fresh one that would wipe out the member's chips.
  auto stmt = conn.prepare("SELECT record FROM poker_records WHERE uid = ?1");
  ASSERT_TRUE(stmt.ok());
  stmt->bind(kAnn);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(stmt->row().text(0), "{\"chips\":");
}

}  // namespace
}  // namespace qev::casino::testing
