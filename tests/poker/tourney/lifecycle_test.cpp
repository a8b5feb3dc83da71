/*
 * Exercises a tournament around its start: creation, registering and unregistering, adding bots,
 * cancelling and watching. Each operation either changes the entrants and appends messages and
 * cash records to an output, or returns a refusal whose exact text is checked. The fixture's
 * tournament has id 7, and its clock begins a minute before the start time, so the phase stays at
 * registering until a test moves the clock. Several tests write places, levels or phases straight
 * into the tournament to reach a state without playing hands.
 */
#include "poker/tourney/fixture.hpp"

namespace qev::poker::testing {
namespace {

using TourneyLifecycle = TourneyTest;

TEST_F(TourneyLifecycle, CreationChecksTheRulesAndWhatATableCanHold) {
  // With a table limit of 10^18 this is 5,555,555,555,555,555 chips: times 180 players it stays
  // 100 below the limit, and one chip more per player passes it.
  const std::uint64_t most_stack = kMaxTableChips / 180;  // a full field still fits one table
  struct Case {
    const char* what;
    TourneyRules rules;
    std::string refusal;  // "" when made
  };
  std::vector<Case> cases;
  cases.push_back({"fine", small_rules(), ""});
  {
    TourneyRules r = small_rules();
    r.name = "   ";
    cases.push_back({"the rules' own check", r, "a tournament's name is 1 to 40 characters"});
  }
  {
    TourneyRules r = small_rules();
    r.stack = most_stack;
    r.levels = {{1, 2, 0}};
    cases.push_back({"a full field of the most chips", r, ""});
    r.stack = most_stack + 1;
    cases.push_back({"one chip more", r, "that's more chips than a table can hold"});
  }
  {
    TourneyRules r = small_rules();
    r.levels.push_back({1, kMaxTableChips + 1, 0});
    cases.push_back({"a level no table takes", r, "the big blind can't be more than 1000000000000000000 chips"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Tourney, std::string> made = Tourney::create(3, c.rules, "m", "Host");
    if (c.refusal.empty()) {
      ASSERT_TRUE(made.ok()) << made.error();
      EXPECT_EQ(made->phase, TourneyPhase::registering);
      EXPECT_EQ(made->id, 3u);
      EXPECT_TRUE(made->entrants.empty() && made->watchers.empty() && made->tables.empty());
      EXPECT_EQ(made->level, 0u);
      // One value set among these is enough to fail: none of the times nor the multiplier may
      // exist before the tournament has run.
      EXPECT_FALSE(made->clock_ms || made->ended_ms || made->close_tables_ms || made->spun_ms || made->multiplier);
    } else {
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.error(), c.refusal);
    }
  }
}

TEST_F(TourneyLifecycle, RegistrationAddsAnEntrantWhoWatchesAndTellsTheAudience) {
  // A watcher who isn't an entrant shows that the news goes to the whole audience, not just to the
  // players.
  t.watchers.insert("fan");
  const TickOutput out = reg("m1", 100);
  ASSERT_EQ(t.entrants.size(), 1u);
  const Entrant& e = t.entrants[0];
  EXPECT_EQ(e.uid, "m1");
  EXPECT_EQ(e.name, "Name m1");
  EXPECT_EQ(e.look.card_back, "back");
  EXPECT_EQ(e.paid, 100u);
  EXPECT_FALSE(e.place);
  EXPECT_EQ(e.bounty, 0u);
  EXPECT_FALSE(e.bot);
  EXPECT_TRUE(t.watchers.contains("m1"));
  std::vector<std::optional<std::string>> told;
  for (const auto& [to, m] : messages<msg::Tourney>(out)) told.push_back(to);
  // The audience is an ordered set, so the messages go out in order of uid. The new entrant is
  // already in it when its own registration is announced.
  EXPECT_EQ(told, (std::vector<std::optional<std::string>>{"fan", "m1"}));
  EXPECT_TRUE(t.is_registered("m1"));
  EXPECT_EQ(t.chips_at_stake("m1"), 100u);
}

TEST_F(TourneyLifecycle, RegistrationRefusalsInTheirOrder) {
  t = make(small_rules(9, 3));
  reg("m1");
  EXPECT_EQ(refusal("m1"), "you're already registered");
  reg("m2");
  reg("m3");
  EXPECT_EQ(refusal("m4"), "it's full");
  EXPECT_FALSE(t.can_register());

  // Running: open below the late levels while two are alive.
  t = make(small_rules(9, 4));
  // Two players meet the minimum of small_rules, so start() really begins play; below it the phase
  // check would fail.
  reg("m1");
  reg("m2");
  start();
  ASSERT_EQ(t.phase, TourneyPhase::running);
  EXPECT_TRUE(t.can_register());
  reg("m3");
  // Places are written by hand here: an entrant with a place is out, and one without is alive.
  t.entrants[0].place = 3;  // out
  EXPECT_EQ(refusal("m1"), "you're already registered") << "a member who busted can't come back";
  // Late registration covers the levels below late_levels, so with 2 it is open at levels 0 and 1
  // and closed from level 2.
  t.level = t.rules.late_levels;
  EXPECT_EQ(refusal("m4"), "registration is closed");
  t.level = 0;
  t.entrants[1].place = 2;  // one alive
  EXPECT_EQ(refusal("m4"), "registration is closed");
  // Brings m2 back so that m2 and m3 are alive and registration opens again; m4 then takes the
  // fourth and last place.
  t.entrants[1].place.reset();
  reg("m4");
  EXPECT_EQ(refusal("m5"), "it's full") << "full in any phase";

  t.phase = TourneyPhase::finished;
  // Room is made on purpose: at 4 of 4 the refusal would be "it's full", which is checked ahead of
  // the phase.
  t.rules.max_players = 10;
  EXPECT_EQ(refusal("m5"), "registration is closed");
  t.phase = TourneyPhase::cancelled;
  EXPECT_EQ(refusal("m5"), "registration is closed");
}

TEST_F(TourneyLifecycle, UnregisteringGivesTheBuyInBackBeforeTheStartOnly) {
  reg("m1", 100);
  reg("free", 0);
  reg("m2", 100);
  TickOutput out;
  ASSERT_TRUE(t.unregister("m1", out).ok());
  EXPECT_EQ(results<result::Cash>(out), (std::vector<result::Cash>{{"m1", 100}}));
  EXPECT_EQ(count<msg::Tourney>(out), 3u) << "the view to m1 (still watching), free and m2";
  EXPECT_TRUE(t.watchers.contains("m1"));
  ASSERT_EQ(t.entrants.size(), 2u);
  EXPECT_EQ(t.entrants[0].uid, "free");
  EXPECT_EQ(t.entrants[1].uid, "m2");

  // Outputs are appended to, so without a reset m1's refund would still be there and the check for
  // no cash would fail.
  out = {};
  ASSERT_TRUE(t.unregister("free", out).ok());
  EXPECT_TRUE(results<result::Cash>(out).empty()) << "nothing paid, nothing given back";
  EXPECT_EQ(t.unregister("free", out).error(), "you aren't registered");

  bots(1);
  reg("m3");
  start();
  ASSERT_EQ(t.phase, TourneyPhase::running);
  out = {};
  EXPECT_EQ(t.unregister("m2", out).error(), "it's started: you play until you're out");
  EXPECT_EQ(t.unregister("bot:t7:0", out).error(), "it's started: you play until you're out");
  // The phase is checked before the uid is looked up, so even a stranger hears that it's started,
  // not that they aren't registered.
  EXPECT_EQ(t.unregister("nobody", out).error(), "it's started: you play until you're out");
  EXPECT_TRUE(out.empty());
}

TEST_F(TourneyLifecycle, BotsAreNamedAndNumberedInOrder) {
  // The limit of 50 leaves room for the 41 bots here and the five added below, one per level.
  t = make(small_rules(9, 50));
  bots(41, Level::hard);
  const struct {
    std::size_t n;
    const char *uid, *name;
  } cases[] = {{0, "bot:t7:0", "Ace"},     {2, "bot:t7:2", "Cinder"},   {19, "bot:t7:19", "Tarn"},
               {20, "bot:t7:20", "Ace 2"}, {39, "bot:t7:39", "Tarn 2"}, {40, "bot:t7:40", "Ace 3"}};
  // There are 20 names. Bot n takes name n % 20, and from the second round on a number n / 20 + 1:
  // bot 39 is "Tarn 2" and bot 40 "Ace 3". The uid holds the tournament's id and the count.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(t.entrants[c.n].uid, c.uid);
    EXPECT_EQ(t.entrants[c.n].name, c.name);
  }
  EXPECT_EQ(t.bots_added, 41u);

  const struct {
    Level level;
    std::uint32_t look;
  } looks[] = {{Level::rookie, 3}, {Level::regular, 12}, {Level::hard, 20}, {Level::shark, 30}, {Level::genius, 50}};
  for (const auto& l : looks) {
    bots(1, l.level);
    const Entrant& e = t.entrants.back();
    EXPECT_EQ(e.bot, l.level);
    EXPECT_EQ(e.look.level, l.look);
    EXPECT_TRUE(e.look.card_back.empty() && e.look.frame.empty());
    EXPECT_EQ(e.paid, 0u);
    EXPECT_EQ(e.seat_level(), static_cast<std::uint8_t>(l.level));
  }
}

TEST_F(TourneyLifecycle, BotsJoinOnlyWhileOpenAndNotFull) {
  const std::string refusal = "bots can join only while it's open, and not past its most players";
  t = make(small_rules(9, 2));
  bots(2);
  TickOutput out;
  EXPECT_EQ(t.add_bots(Level::rookie, out).error(), refusal);
  // Five places for two bots, so the refusal after the start can come only from the phase.
  t = make(small_rules(9, 5));
  bots(2);
  start();
  EXPECT_EQ(t.add_bots(Level::rookie, out).error(), refusal);
  EXPECT_EQ(t.entrants.size(), 2u);
}

TEST_F(TourneyLifecycle, BountyRidesOnEveryHeadBotsIncluded) {
  t = make(tourney::bounty_rules(1'000, now), "qev:bounty");
  reg("m1", 1'000);
  bots(1);
  // Half of the 1,000 buy-in rides on each head. The bot paid nothing and still carries the same
  // 500.
  EXPECT_EQ(t.entrants[0].bounty, 500u);
  EXPECT_EQ(t.entrants[1].bounty, 500u);
}

TEST_F(TourneyLifecycle, CancellingRefundsEveryoneWhoPaidInEntrantOrder) {
  reg("m1", 100);
  bots(1);
  reg("free", 0);
  // Paying 250 where the buy-in is 100 shows that a refund follows what the entrant paid, not the
  // price in the rules.
  reg("m2", 250);
  TickOutput out;
  ASSERT_TRUE(t.cancel(now + 5, out).ok());
  EXPECT_EQ(results<result::Cash>(out), (std::vector<result::Cash>{{"m1", 100}, {"m2", 250}}));
  EXPECT_EQ(t.phase, TourneyPhase::cancelled);
  EXPECT_EQ(t.ended_ms, now + 5);
  EXPECT_EQ(t.entrants.size(), 4u) << "the entrants stay listed";
  // One message for each of the three members; the bot gets none.
  EXPECT_EQ(count<msg::Tourney>(out), 3u);
  EXPECT_EQ(t.chips_at_stake("m1"), 0u);
  EXPECT_EQ(t.cancel(now, out).error(), "only before it starts");
  // This time is past the scheduled start, so a tournament still open would begin or cancel here
  // and produce output.
  EXPECT_TRUE(at(now + 100'000).empty()) << "a cancelled tournament's tick does nothing";
}

TEST_F(TourneyLifecycle, WatchingAndWhoStaysInTheAudience) {
  const PokerMsg shown = t.watch("fan");
  ASSERT_TRUE(qev::get_if<msg::Tourney>(&shown));
  EXPECT_EQ(qev::get<msg::Tourney>(shown).view.id, 7u);
  EXPECT_EQ(t.audience(), (std::set<std::string>{"fan"}));
  t.unwatch("fan");
  EXPECT_TRUE(t.audience().empty());

  reg("m1");
  reg("m2");
  t.unwatch("m1");
  EXPECT_TRUE(t.watchers.contains("m1")) << "a registered player keeps the tournament's news";
  // Removed directly because unwatch() keeps a registered player. What is left shows that the
  // audience is the watchers together with the entrants still alive.
  t.watchers.erase("m2");
  EXPECT_TRUE(t.audience().contains("m2")) << "an alive entrant is in the audience in any case";
  t.entrants[1].place = 2;
  EXPECT_FALSE(t.audience().contains("m2"));
  t.watchers.insert("m2");
  t.unwatch("m2");
  EXPECT_TRUE(t.watchers.contains("m2")) << "a player who is out is still registered";
  // A place ends the stake: the buy-in counts only while its entrant is alive.
  EXPECT_EQ(t.chips_at_stake("m2"), 0u);
}

}  // namespace
}  // namespace qev::poker::testing
