// Poker tables and tournaments as clients see them.
#include "poker/msg/table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "poker/card_text.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker {
namespace table_wire {
namespace {

using poker::testing::card;
using poker::testing::cards;

// The values are positional: small blind 5, big blind 10, ante 0, six seats. Changing one means
// changing kRulesJson with it.
const Rules kRules{Variant::holdem, Limit::no_limit, 5, 10, 0, 6};
constexpr std::string_view kRulesJson =
    R"({"variant":"holdem","limit":"no_limit","small_blind":5,"big_blind":10,"ante":0,"seats":6})";

// Puts the rules text between two fragments. The first has to end with the "rules" key and its
// colon, and the second has to begin with the comma that follows.
std::string with_rules(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kRulesJson) + std::string(after);
}

// An empty owner drops the key altogether, where unset optionals elsewhere write null. The full
// table view below differs again and writes an empty string.
TEST(TableWire, LobbyRowsLeaveOutTheOwnerOfAHouseTable) {
  // The names cover people and bots together, three for 2 players and 1 bot, and the bot appears
  // under its whole id.
  LobbyRow row{3, "Main", kRules, {40, 200}, 2, 1, 6, 0, 999, {"ann", "bot:rookie:Rex", "bo"}, ""};
  EXPECT_EQ(json::to_json(row),
            with_rules(R"({"id":3,"name":"Main","rules":)",
                       R"(,"buy_in":{"min_bb":40,"max_bb":200},"players":2,"bots":1,"seats":6,"average_pot":0,)"
                       R"("hands_per_hour":999,"names":["ann","bot:rookie:Rex","bo"]})"));
  // With an owner the key comes last, after names. The cleared list is still written, as [].
  row.owner = "cy";
  row.names.clear();
  EXPECT_EQ(json::to_json(row),
            with_rules(R"({"id":3,"name":"Main","rules":)",
                       R"(,"buy_in":{"min_bb":40,"max_bb":200},"players":2,"bots":1,"seats":6,"average_pot":0,)"
                       R"("hands_per_hour":999,"names":[],"owner":"cy"})"));
}

// A person's seat: bot, mmr and badge stay unset. The first two must then print as null, while the
// badge key is missing.
SeatView human_seat() {
  SeatView s;
  s.player = "member-id";
  s.name = "Ann";
  s.stack = 990;
  s.level = 12;
  s.card_back = "ember";
  s.frame = "crown";
  s.bet = 10;
  s.in_hand = true;
  s.cards = cards("Ah Kd");
  return s;
}

TEST(TableWire, ATableBetweenHandsAndItsSeats) {
  TableView v;
  v.id = 3;
  v.name = "Main";
  v.rules = kRules;
  v.buy_in = {40, 200};
  SeatView bot;
  bot.player = "bot:Rex";
  bot.name = "Rex";
  bot.stack = 500;
  // At poker tables "bot" holds the level's name, or null for a person, and not the true or false
  // of the casino seats.
  bot.bot = Level::shark;
  bot.sitting_out = true;
  bot.folded = true;
  bot.all_in = true;
  bot.mmr = 1234;
  // With a badge set, the key appears at the end of the seat. Ann's seat in the same array has
  // none, so both cases are covered.
  bot.badge = StaffBadge::game_master;
  // The gap in the middle must stay as null, or the bot would move from seat 2 to seat 1.
  v.seats = {human_seat(), std::nullopt, bot};
  v.recent = {11, 12};
  // A watcher at a house table with no hand in play.
  EXPECT_EQ(json::to_json(v),
            with_rules(R"({"id":3,"name":"Main","rules":)",
                       R"(,"buy_in":{"min_bb":40,"max_bb":200},"owner":"","seats":[)"
                       R"({"player":"member-id","name":"Ann","stack":990,"bot":null,"sitting_out":false,"level":12,)"
                       R"("card_back":"ember","frame":"crown","bet":10,"in_hand":true,"folded":false,"all_in":false,)"
                       R"("cards":["Ah","Kd"],"mmr":null},null,)"
                       R"({"player":"bot:Rex","name":"Rex","stack":500,"bot":"shark","sitting_out":true,"level":0,)"
                       R"("card_back":"","frame":"","bet":0,"in_hand":false,"folded":true,"all_in":true,)"
                       R"("cards":[],"mmr":1234,"badge":"game_master"}],)"
                       R"("button":null,"hand":null,"street":null,"board":[],"pot":0,"to_act":null,"legal":null,)"
                       R"("my_seat":null,"recent":[11,12],"tourney":null,"prize":null,"bomb":false})"));
}

TEST(TableWire, ATableInAHandAsItsPlayerToActSeesIt) {
  TableView v;
  v.id = 9;
  v.name = "T";
  v.rules = kRules;
  v.buy_in = {20, 100};
  v.owner = "Bo";
  // Button, to_act and my_seat are all 0 here, which has to be written as 0. The test above has
  // them unset and expects null.
  v.button = 0;
  v.hand = 41;
  v.street = Street::turn;
  v.board = cards("2c 3d Th 9s");
  v.pot = 120;
  v.to_act = 0;
  // Nothing is owed, so checking is allowed and the call is 0. The amounts run from 10, the big
  // blind, to 990, and is_bet is true.
  v.legal = Legal{true, 0, true, 10, 990, true};
  v.my_seat = 0;
  v.tourney = 2;
  // The prize is chips alone, so its item prints as null and keeps its key.
  v.prize = Prize{2500, std::nullopt, "Gm"};
  v.bomb = true;
  EXPECT_EQ(json::to_json(v),
            with_rules(R"({"id":9,"name":"T","rules":)",
                       R"(,"buy_in":{"min_bb":20,"max_bb":100},"owner":"Bo","seats":[],)"
                       R"("button":0,"hand":41,"street":"turn","board":["2c","3d","Th","9s"],"pot":120,"to_act":0,)"
                       R"("legal":{"can_check":true,"call":0,"can_raise":true,"min_to":10,"max_to":990,"is_bet":true},)"
                       R"("my_seat":0,"recent":[],"tourney":2,"prize":{"chips":2500,"item":null,"from":"Gm"},"bomb":true})"));
}

TEST(TableWire, APlayersCardAndAHandFromTheHistory) {
  PlayerCard c;
  c.seat = 2;
  c.name = "Rex";
  c.bot = Level::genius;
  // The fields are filled by position and most are plain numbers, so a new one in the middle would
  // shift those after it. Net is signed, and -350 checks that. Overall is never set and gives
  // null.
  c.here = {10, 4, 3, 2, 6, 2, -350, 900, "Flush"};
  // The time is in milliseconds and too large for 32 bits, so a narrower type on the way to the
  // text would fail here.
  c.hands = {{41, 1'700'000'000'000, cards("Ah Kd"), cards("2c 3d Th"), -20, "folded on the flop", true}};
  EXPECT_EQ(json::to_json(c),
            R"({"seat":2,"name":"Rex","bot":"genius","mmr":null,)"
            R"("here":{"hands":10,"won":4,"showdowns":3,"showdowns_won":2,"vpip":6,"pfr":2,"net":-350,)"
            R"("biggest_pot":900,"best_hand":"Flush"},"overall":null,)"
            R"("hands":[{"number":41,"ended_ms":1700000000000,"cards":["Ah","Kd"],"board":["2c","3d","Th"],)"
            R"("net":-20,"how":"folded on the flop","kept":true}]})");

  HandHistory h;
  h.number = 41;
  h.rules = kRules;
  // A taken seat is a [name, chips] pair and an empty one is null.
  h.seats = {std::pair<std::string, std::uint64_t>{"Ann", 1000}, std::nullopt};
  h.button = 0;
  h.events = {event::Mucked{1}};
  // Bytes are written first to last with two digits each. Setting the last byte of one value and
  // the first of the other pins that order, and 0x0f shows that a leading zero is kept; the
  // remaining 31 bytes give the 62 zeros.
  h.commit[31] = 0x0f;
  h.dealer[0] = 0xff;
  h.seeds = {Bytes32{}};
  h.ended_ms = 5;
  const std::string zeros(64, '0');
  EXPECT_EQ(json::to_json(h),
            with_rules(R"({"number":41,"rules":)",
                       R"(,"seats":[["Ann",1000],null],"button":0,"events":[{"event":"mucked","seat":1}],)"
                       R"("commit":")" + std::string(62, '0') + R"(0f","dealer":"ff)" + std::string(62, '0') +
                           R"(","seeds":[")" + zeros + R"("],"ended_ms":5})"));
}

// Shared by the tests below, with its text in kFridayJson. Buy-in, bomb and bounty are left unset,
// so their defaults of 0, null and null are part of that text.
TourneyRules friday() {
  TourneyRules r;
  r.name = "Qev Friday Night";
  r.stack = 10000;
  r.seats = 9;
  r.min_players = 2;
  r.max_players = 180;
  r.start_ms = 1000;
  r.level_ms = 600000;
  r.levels = {{10, 20, 0}};
  r.late_levels = 6;
  r.added = 100000;
  return r;
}
constexpr std::string_view kFridayJson =
    R"({"name":"Qev Friday Night","variant":"holdem","limit":"no_limit","seats":9,"stack":10000,"buy_in":0,)"
    R"("min_players":2,"max_players":180,"start_ms":1000,"level_ms":600000,)"
    R"("levels":[{"small":10,"big":20,"ante":0}],"late_levels":6,"added":100000,"bomb":null,"bounty":null})";

TEST(TableWire, TournamentRulesWithoutOptionsWriteNullForThem) {
  EXPECT_EQ(json::to_json(friday()), kFridayJson);
  TourneyRules bomb = friday();
  bomb.bomb = Bomb{60000};
  bomb.bounty = Bounty{25};
  const std::string text = json::to_json(bomb);
  // The start of the text is covered by the full comparison above, so this looks at the tail alone
  // and prints the whole text on failure.
  EXPECT_TRUE(text.ends_with(R"(,"added":100000,"bomb":{"fuse_ms":60000},"bounty":{"pct":25}})")) << text;
}

TEST(TableWire, TournamentRowsAndViews) {
  // Twelve have entered and none is out. With a buy-in of 0 the prize pool equals the 100000 added
  // by the rules.
  const TourneySummary row{5, friday(), TourneyPhase::registering, 12, 12, 100000, 0, true, "Qev", std::nullopt};
  EXPECT_EQ(json::to_json(row),
            R"({"id":5,"rules":)" + std::string(kFridayJson) +
                R"(,"phase":"registering","entrants":12,"players_left":12,"prize_pool":100000,"level":0,)"
                R"("registered":true,"host":"Qev","multiplier":null})");

  TourneyView v;
  v.id = 6;
  v.rules = friday();
  v.phase = TourneyPhase::running;
  v.host = "Bo";
  // Rex is out: no chips, place 3, no table. Ann still plays, so her place is null and her table
  // is 17. The payouts below, 200 and 100, use up the pool of 300 and cover two places, so third
  // place has a prize of 0.
  v.entrants = {{"bot:Rex", "Rex", Level::rookie, 0, 3, 0, std::nullopt, 500, 0},
                {"member-id", "Ann", std::nullopt, 20000, std::nullopt, 0, 17, 500, 1000}};
  v.level = 2;
  v.next_level_ms = 1'801'000;
  v.prize_pool = 300;
  v.payouts = {200, 100};
  v.my_table = 17;
  v.tables = {17};
  // This is the bomb's running state, separate from the bomb in the rules, which is null in the
  // same text. Until it has a multiplier and times, those print as null.
  v.bomb = BombState{60000, std::nullopt, std::nullopt, std::nullopt, false};
  EXPECT_EQ(json::to_json(v),
            R"({"id":6,"rules":)" + std::string(kFridayJson) +
                R"(,"phase":"running","host":"Bo","entrants":[)"
                R"({"uid":"bot:Rex","name":"Rex","bot":"rookie","chips":0,"place":3,"prize":0,"table":null,)"
                R"("bounty":500,"bounties_won":0},)"
                R"({"uid":"member-id","name":"Ann","bot":null,"chips":20000,"place":null,"prize":0,"table":17,)"
                R"("bounty":500,"bounties_won":1000}],)"
                R"("level":2,"next_level_ms":1801000,"prize_pool":300,"payouts":[200,100],"my_table":17,)"
                R"("tables":[17],"bomb":{"fuse_ms":60000,"multiplier":null,"spun_ms":null,"goes_off_ms":null,)"
                R"("exploded":false}})");
  EXPECT_EQ(json::to_json(TourneyPhase::finished), R"("finished")");
  EXPECT_EQ(json::to_json(TourneyPhase::cancelled), R"("cancelled")");
}

}  // namespace
}  // namespace table_wire
}  // namespace qev::poker
