/*
 * Tests the layer shared by all the casino games: deriving a round's seed, checking a bet, pricing
 * it, playing it and putting the outcome into words. A bet is a variant, and each function picks
 * its behaviour by the kind of bet or outcome it holds. Most tests are tables of cases run through
 * one function. The dispatch test ties them together by playing a bet of many kinds and comparing
 * what the outcome says was wagered with the price worked out beforehand.
 */
#include "poker/casino/round.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "poker/casino/chips.hpp"
#include "proto/encoding.hpp"

namespace qev::poker::casino {
namespace {

namespace bet = requests::bet;
namespace spot = requests::spot;
using testing::number;

TEST(Round, SeedsAndCommitmentsMatchTheReference) {
  testing::expect_references("round_seed", [](const auto& p) {
    // Two seeds, the game and the nonce all go into the round's seed. The commitment below is made
    // from the first seed alone.
    const Seed key = round_seed(fair::test_seed(1), fair::test_seed(2), static_cast<CasinoGame>(number(p, "game")),
                                number(p, "nonce"));
    return encoding::hex_lower(key);
  });
  testing::expect_references("casino_commit",
                             [](const auto&) { return encoding::hex_lower(commit(fair::test_seed(1))); });
  // round_stream must be the same as seeding a stream by hand with round_seed, or a round couldn't
  // be replayed from its seed. One draw moves the counter to 1.
  FairStream a = round_stream(fair::test_seed(1), fair::test_seed(2), CasinoGame::reels, 5);
  FairStream b(round_seed(fair::test_seed(1), fair::test_seed(2), CasinoGame::reels, 5));
  EXPECT_EQ(a.next_u32(), b.next_u32());
  EXPECT_EQ(a.counter(), 1u);
}

TEST(Round, GameKeys) {
  // A key is a text of its own and not always the enumerator's name: reels is "reel_row" and
  // dragon is "ember_dragon".
  EXPECT_EQ(key(CasinoGame::reels), "reel_row");
  EXPECT_EQ(key(CasinoGame::dragon), "ember_dragon");
  // All eleven games must come back unchanged from key to from_key.
  for (int g = 0; g < 11; ++g) EXPECT_EQ(from_key(key(static_cast<CasinoGame>(g))), static_cast<CasinoGame>(g));
  // Lookup is exact: an enumerator's name, a capital letter or a trailing space gives no game.
  EXPECT_FALSE(from_key("reels").has_value());
  EXPECT_FALSE(from_key("Slots").has_value());
  EXPECT_FALSE(from_key("slots ").has_value());
  // Several kinds of bet belong to one game, so the Row bet maps to reels just as a plus bet maps
  // to its base game.
  EXPECT_EQ(game(bet::Row{}), CasinoGame::reels);
  EXPECT_EQ(game(bet::SlotsPlus{}), CasinoGame::slots);
  EXPECT_EQ(game(bet::DragonPlus{}), CasinoGame::dragon);
  EXPECT_EQ(game(Bets{}), CasinoGame::baccarat);
}

// Equal chips on one spot, for reaching the limits on count and total.
std::vector<Chip> chips_of(std::size_t n, requests::Spot s, std::uint64_t each) {
  return std::vector<Chip>(n, Chip{s, each});
}

TEST(Round, BetsAreCheckedTestByTest) {
  struct Case {
    const char* name;
    Bet bet;
    const char* refusal;  // null: accepted
  };
  // Many cases break two rules at once, and the text shows which is tested first. A dice bet of 0
  // at 199 is told about its chance, and machine 12 with a stake of 25 is told about the machine.
  // For roulette the chips are judged in turn, so a first chip over its limit is named before a
  // second one off the layout. The total comes last: 60 chips of 500,000 on red each pass, but
  // together they make 30,000,000.
  const Case kCases[] = {
      {"slots", bet::Slots{5'000}, nullptr},
      {"slots above", bet::Slots{5'001}, "the most line bet is 5000"},
      {"slots nothing", bet::Slots{0}, "the least line bet is 1"},
      {"slots plus special", bet::SlotsPlus{0, Feature::special}, "that machine hasn't that feature"},
      {"slots plus build", bet::SlotsPlus{10, Feature::build}, "that machine hasn't that feature"},
      {"dice chance low", bet::Dice{0, 199, true}, "pick a chance from 2% to 98%"},
      {"dice chance high", bet::Dice{10, 9'801, true}, "pick a chance from 2% to 98%"},
      {"dice nothing", bet::Dice{0, 200, true}, "the least bet is 1"},
      {"dice too much", bet::Dice{200'000, 9'800, false}, "the most bet is 100000"},
      {"keno picks first", bet::Keno{0, {5, 5}}, "each number once"},
      {"keno nothing", bet::Keno{0, {5}}, "the least bet is 1"},
      {"plinko rows", bet::Plinko{0, Risk::low, 7}, "Plinko has 8 to 16 rows"},
      {"plinko nothing", bet::Plinko{0, Risk::low, 8}, "a bet of nothing"},
      {"plinko too much", bet::Plinko{100'001, Risk::low, 8}, "the most bet is 100000"},
      {"blackjack", bet::Blackjack{9}, "the least bet is 10"},
      {"roulette none", bet::Roulette{}, "place 1 to 60 bets on the layout"},
      {"roulette 61", bet::Roulette{chips_of(61, spot::Red{}, 1)}, "place 1 to 60 bets on the layout"},
      {"roulette chip of nothing", bet::Roulette{chips_of(1, spot::Red{}, 0)}, "a bet of nothing"},
      {"roulette over a spot", bet::Roulette{chips_of(1, spot::Straight{7}, 25'001)},
       "the most on 7 straight up is 25000"},
      {"roulette first chip first", bet::Roulette{{Chip{spot::Column{1}, 300'001}, Chip{spot::Corner{3}, 1}}},
       "the most on column 2 is 300000"},
      {"roulette bad spot", bet::Roulette{{Chip{spot::Straight{1}, 1}, Chip{spot::Corner{3}, 1}}},
       "there's no such bet on the layout (Corner { a: 3 })"},
      {"roulette total", bet::Roulette{chips_of(60, spot::Red{}, 500'000)}, "the most for one spin is 1000000"},
      {"baccarat nothing", Bets{}, "put chips on Player, Banker, Tie or a pair"},
      {"baccarat 9", Bets{.player = 9}, "the least for one hand is 10"},
      {"baccarat 175,001", Bets{.player = 175'000, .tie = 1}, "the most for one hand is 175000"},
      {"baccarat 175,000", Bets{.player = 175'000}, nullptr},
      {"reels stake", bet::Reels{0, 25, false}, "a spin is 20 to 100000 chips"},
      {"reels machine", bet::Reels{12, 25, false}, "there's no such machine"},
      {"row build first", bet::Row{12, 25, Feature::build}, "that machine hasn't that feature"},
      {"row wild", bet::Row{0, 100, Feature::wild}, nullptr},
      {"dragon", bet::Dragon{100, 126}, "the dragon can't be that grown"},
      {"dragon plus wild", bet::DragonPlus{25, 0, Feature::wild}, "Rodiz Uzuroz hasn't that feature"},
      {"dragon plus bet", bet::DragonPlus{25, 0, Feature::bonus},
       "Rodiz Uzuroz's bets are 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000"},
      {"remaster wild", bet::Remaster{0, 100, Feature::wild, false},
       "Reel Row's machines haven't that feature any more"},
      {"remaster ante", bet::Remaster{0, 100, Feature::spin, true}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Check result = check(c.bet);
    if (c.refusal) {
      // Stops here if the bet was accepted, because error() is only meaningful on a refusal.
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.refusal);
    } else {
      EXPECT_TRUE(result.ok()) << result.error();
    }
  }
}

TEST(Round, Prices) {
  struct Case {
    const char* name;
    Bet bet;
    std::uint64_t cost;
  };
  // A slots bet is per line over 20 lines, so 7 costs 140. Roulette and baccarat add up their
  // parts, and bought features multiply the stake. A product past 64 bits stays at the highest
  // value instead of wrapping round to a small price, as with a tenth of the maximum times 20.
  const Case kCases[] = {
      {"slots", bet::Slots{7}, 140},
      {"slots saturates", bet::Slots{UINT64_MAX / 10}, UINT64_MAX},
      {"slots plus bonus", bet::SlotsPlus{10, Feature::bonus}, 6'134},
      {"roulette", bet::Roulette{{Chip{spot::Red{}, 3}, Chip{spot::Odd{}, 4}}}, 7},
      {"baccarat", Bets{1, 2, 3, 4, 5}, 15},
      {"reels bought", bet::Reels{0, 100, true}, 700},
      {"row mystery", bet::Row{0, 100, Feature::mystery}, 9'600},
      {"dragon plus", bet::DragonPlus{100, 0, Feature::all_in}, 5'000},
      {"dragon plus spin", bet::DragonPlus{100, 0, Feature::spin}, 100},
      {"remaster ante", bet::Remaster{0, 1'000, Feature::spin, true}, 1'250},
      {"remaster bonus", bet::Remaster{0, 1'000, Feature::bonus, false}, 60'000},
      {"remaster chance", bet::Remaster{2, 100, Feature::chance, false}, 189},
      {"a price that would pass 2^64 saturates", bet::Remaster{1, UINT64_MAX, Feature::build, false}, UINT64_MAX},
  };
  for (const Case& c : kCases) EXPECT_EQ(cost(c.bet), c.cost) << c.name;
}

TEST(Round, PlayDispatchesAndRefusesWhatIsPlayedElsewhere) {
  // The refusals share this stream, so one look at its counter afterwards shows that none of them
  // drew from it.
  FairStream stream = testing::stream_for(CasinoGame::dice, 0);
  EXPECT_EQ(play(bet::Blackjack{10}, stream, 0).error(), "blackjack is dealt a step at a time");
  EXPECT_EQ(play(bet::Dragon{100, 0}, stream, 0).error(),
            "Rodiz Uzuroz is played with its jackpots' pools (dragon::play)");
  EXPECT_EQ(play(bet::DragonPlus{100, 0, Feature::bonus}, stream, 0).error(),
            "Rodiz Uzuroz is played with its jackpots' pools (dragon::play_feature)");
  // play checks the bet by itself and refuses with the same text as check, so an invalid bet never
  // reaches the game.
  EXPECT_EQ(play(bet::Dice{0, 200, false}, stream, 0).error(), "the least bet is 1");
  EXPECT_EQ(stream.counter(), 0u);  // nothing drawn for a refusal

  // The games refused above are left out; the rest are plain valid bets.
  const Bet bets[] = {bet::Slots{10},
                      bet::Roulette{chips_of(2, spot::Even{}, 5)},
                      Bets{.banker = 50},
                      bet::Dice{10, 4'000, true},
                      bet::Keno{10, {1, 2, 3}},
                      bet::Plinko{10, Risk::high, 12},
                      bet::Reels{3, 50, false},
                      bet::Row{4, 100, Feature::bonus},
                      bet::SlotsPlus{5, Feature::wild},
                      bet::Remaster{9, 100, Feature::special, false}};
  for (const Bet& b : bets) {
    // The stream is made for the bet's own game, so the reels, row and remaster bets all draw from
    // the reels stream.
    FairStream s = testing::stream_for(game(b), 7);
    const auto outcome = play(b, s, 1'000'000);
    // The outcome is read on the next line, which needs a successful result.
    ASSERT_TRUE(outcome.ok()) << b.index();
    // cost reads the bet and wagered reads the outcome, so the outcome has to carry enough to
    // recover the price, bought features included.
    EXPECT_EQ(wagered(*outcome), cost(b)) << b.index();
  }
}

// Machines are told apart by a number after the game's key, and the three kinds of reel outcome
// share one key for the same machine. Games without machines use the plain key.
TEST(Round, GameKeysOfOutcomes) {
  EXPECT_EQ(game_key(outcome::Reels{.machine = 3}), "reel_row:3");
  EXPECT_EQ(game_key(outcome::Row{.machine = 3}), "reel_row:3");
  EXPECT_EQ(game_key(outcome::Remaster{.machine = 11}), "reel_row:11");
  EXPECT_EQ(game_key(outcome::Dragon{}), "ember_dragon");
  EXPECT_EQ(game_key(outcome::Domino{}), "domino");
}

// Statistics exist for fewer games than there are keys: "dice" is a valid game key and still
// refused here.
TEST(Round, StatisticsKeys) {
  struct Case {
    const char* key;
    bool is;
  };
  // The machine number may have a plus sign and any number of leading zeros, and must come to 0 to
  // 11. A sign alone, a minus, a space or a trailing letter is refused. 256 makes sure that the
  // number isn't cut down to a byte, where it would turn into 0.
  constexpr Case kCases[] = {{"slots", true},         {"ember_dragon", true}, {"reel_row:+7", true},
                             {"reel_row:011", true},  {"reel_row:0", true},   {"reel_row:11", true},
                             {"reel_row:12", false},  {"reel_row:", false},   {"reel_row:-1", false},
                             {"reel_row:1a", false},  {"reel_row:+", false},  {"reel_row:00000000000000003", true},
                             {"reel_row:256", false}, {"dice", false},        {"reel_row: 1", false}};
  for (const Case& c : kCases) EXPECT_EQ(is_stats_key(c.key), c.is) << c.key;
}

// Digits are cut, never rounded. Below 10 the text keeps up to two decimals and at least one, from
// 10 it shows whole numbers, so 2,550 hundredths are "25", and from 1,000 it counts in K with at
// most one decimal, so 109,999 is "1K".
TEST(Round, MultiplierTexts) {
  struct Case {
    std::uint64_t x100;
    const char* text;
  };
  constexpr Case kCases[] = {{100, "1.0"},    {125, "1.25"},     {5, "0.05"},     {999, "9.99"},
                             {150, "1.5"},    {1'000, "10"},     {2'550, "25"},   {99'999, "999"},
                             {100'000, "1K"}, {150'000, "1.5K"}, {109'999, "1K"}, {1'000'000, "10K"}};
  for (const Case& c : kCases) EXPECT_EQ(multiplier_text(c.x100), c.text) << c.x100;
  // The first argument is the win and the second the stake: 250 on 100 is 2.5 times, or 250
  // hundredths.
  EXPECT_EQ(multiple_x100(250, 100), 250u);
  // A stake of zero gives 0 instead of dividing by it.
  EXPECT_EQ(multiple_x100(5, 0), 0u);
}

TEST(Round, FeedLines) {
  // Each outcome sets only the fields its line depends on and leaves the others at their defaults.
  outcome::Slots plain{.spins = {SlotSpin{}}};
  // The first spin is the paid one, so eleven spins are described as 10 free spins.
  outcome::Slots free_spins{.spins = std::vector<SlotSpin>(11)};
  // The same eleven spins become Super through free_x alone.
  outcome::Slots super{.spins = std::vector<SlotSpin>(11), .free_x = 10};
  outcome::Slots jackpot{.spins = {SlotSpin{}}, .jackpot_won = 5};
  outcome::Slots all_in{.feature = Feature::all_in, .lucky = true};
  outcome::Reels wheel{.machine = 2, .bonus = WheelBonus{.inner = 3}};
  outcome::Reels pick{.machine = 0, .bonus = PickBonus{.finale = false}};
  outcome::Row row_super{
      .machine = 5, .feature = Feature::super, .bonus = RowBonus{.game = rowgame::Drop{}, .times = 3}};
  outcome::Row row_all_in{.machine = 1, .feature = Feature::all_in};
  // These three have four steps each, and the first step isn't counted. The machine decides the
  // wording: bombs are named with their multiplier, machine 3 has "3 tumbles" and machine 7 has "3
  // respins".
  outcome::Remaster bombs{.machine = 2, .steps = std::vector<RemasterStep>(4), .bombs = 12};
  outcome::Remaster tumbles{.machine = 3, .steps = std::vector<RemasterStep>(4)};
  outcome::Remaster respins{.machine = 7, .steps = std::vector<RemasterStep>(4)};
  outcome::Remaster grand{.machine = 1, .hold = HoldRound{.grand = true}};
  outcome::Dragon young{.growth = 20};
  outcome::Dragon elder{.growth = 130};
  // A fireball holds either a number or a jackpot tier, and the explicit 64-bit type picks the
  // number.
  outcome::Dragon respun{.respins = EmberRespins{.board = std::vector<Fireball>(7, Fireball{0, std::uint64_t{1}})}};
  // Two tiers are on the board, but the line names just the Minor.
  outcome::Dragon jackpots{
      .respins = EmberRespins{.board = {Fireball{0, JackpotTier::minor}, Fireball{1, JackpotTier::mini}}}};
  outcome::Dragon super_respins{.respins = EmberRespins{}, .super_respins = true};
  // Dice rolls are in hundredths with two digits after the point, so 5 reads "0.05" and not "0.5".
  // Total texts put the winner's side first, and a domino multiplier appears only when one is set.
  const std::pair<Outcome, const char*> kCases[] = {
      {plain, "a spin"},
      {free_spins, "10 free spins"},
      {super, "10 Super Free Spins"},
      {jackpot, "the Zezovez Edizizo"},
      {all_in, "all or nothing, and won it"},
      {outcome::Roulette{.number = 0}, "0 green"},
      {outcome::Roulette{.number = 17}, "17 black"},
      {outcome::Baccarat{.player_total = 9, .banker_total = 7}, "Player wins, 9 to 7"},
      {outcome::Craps{.dice = {3, 4}}, "7 (3 and 4)"},
      {outcome::Dice{.roll = 703}, "rolled 7.03"},
      {outcome::Dice{.roll = 5}, "rolled 0.05"},
      {outcome::Keno{.picks = {1, 2, 3}, .hits = {2}}, "caught 1 of 3"},
      {outcome::Plinko{.risk = Risk::high, .rows = 12, .multiplier_x100 = 150}, "1.5× on High with 12 rows"},
      {outcome::Domino{.how = "Dominó", .mult = 4}, "Dominó at ×4"},
      {outcome::Domino{.how = "Tranque"}, "Tranque"},
      {outcome::Reels{.machine = 4}, "a spin on Dore Rido"},
      {wheel, "the wheel's Upgrade on Dizara Ravorid"},
      {pick, "the bonus on Varodade Riduv"},
      {row_super, "the Super Neon Drop on Vavi Zodiro"},
      {row_all_in, "all or nothing on Vezo Dav Edireror"},
      {bombs, "Cosmic bombs ×12 on Dizara Ravorid"},
      {tumbles, "3 tumbles on Dored Ovov"},
      {respins, "3 respins on Zuzevavur Urezedo"},
      {grand, "the Grand on Vezo Dav Edireror"},
      {outcome::Remaster{.machine = 0, .steps = std::vector<RemasterStep>(2)}, "a spin on Varodade Riduv"},
      {young, "a spin with a Young dragon"},
      {elder, "a spin with an Elder dragon"},
      {respun, "Ember Respins, 7 fireballs"},
      {jackpots, "the Minor jackpot on Rodiz Uzuroz"},
      {super_respins, "Super Ember Respins"},
  };
  // Each outcome is wrapped in the variant, so describe also has to pick the right branch for it.
  for (const auto& [outcome, text] : kCases) EXPECT_EQ(describe(outcome), text);
}

}  // namespace
}  // namespace qev::poker::casino
