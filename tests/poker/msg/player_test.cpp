// A player, the boards, the staff panel, the control room, the casino's
// replies and the Bonfire as clients see them.
#include "poker/msg/player.hpp"

#include <gtest/gtest.h>

#include <string>

#include "poker/card_text.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker {
namespace player_wire {
namespace {

using poker::testing::cards;

// Thirty-two zero bytes in hex, two digits a byte. The views below leave their commitments and
// seeds default-built, so this text fills those places in the expected JSON.
const std::string kPlayerZeros(64, '0');

// Role and hide_title are left unset on purpose of the expected text, which has them as null and
// false. The level numbers agree with each other: 150 xp lies between level_from 90 and level_to
// 190.
ProfileView profile() {
  ProfileView p;
  p.uid = "member-id";
  p.name = "Ann";
  p.chips = 100000;
  p.at_tables = 2000;
  p.xp = 150;
  p.level = 2;
  p.level_from = 90;
  p.level_to = 190;
  p.hands = 10;
  p.hands_won = 4;
  p.showdowns = 3;
  p.showdowns_won = 1;
  p.vpip = 5;
  p.pfr = 2;
  p.biggest_pot = 800;
  p.best_hand = "Two Pair";
  p.achievements = {"first_hand", "first_win"};
  p.mmr = 1000;
  p.mmr_peak = 1012;
  p.mmr_placing = true;
  p.daily_ready = true;
  p.daily_streak = 3;
  p.card_back = "classic";
  p.felt = "green";
  p.chip_set = "basic";
  p.frame = "none";
  p.unlocked = {"classic", "green"};
  p.tier = 0;
  p.stars = 0;
  p.ember_back = 12;
  p.ember_bp = 500;
  p.next_reward = 1800;
  p.missions = {{"Play 10 hands", 3, 10, false, 100, 500}};
  p.weekly_ready = 0;
  p.weekly_building = 40;
  return p;
}
// Adjacent raw strings join into one text at compile time, so the line breaks here are not part of
// the JSON. The mission's six positional values become named keys: 3 is "progress", 10 "target",
// 100 "xp" and 500 "chips". A field added to the profile's JSON has to be added here at its place.
constexpr std::string_view kProfileJson =
    R"({"uid":"member-id","name":"Ann","chips":100000,"at_tables":2000,"xp":150,"level":2,"level_from":90,)"
    R"("level_to":190,"hands":10,"hands_won":4,"showdowns":3,"showdowns_won":1,"vpip":5,"pfr":2,)"
    R"("biggest_pot":800,"best_hand":"Two Pair","achievements":["first_hand","first_win"],"mmr":1000,)"
    R"("mmr_peak":1012,"mmr_placing":true,"daily_ready":true,"daily_streak":3,"card_back":"classic",)"
    R"("felt":"green","chip_set":"basic","frame":"none","unlocked":["classic","green"],"role":null,)"
    R"("hide_title":false,"tier":0,"stars":0,"ember_back":12,"ember_bp":500,"next_reward":1800,)"
    R"("missions":[{"text":"Play 10 hands","progress":3,"target":10,"done":false,"xp":100,"chips":500}],)"
    R"("weekly_ready":0,"weekly_building":40})";

TEST(PlayerWire, TheProfileWithoutAStaffRole) { EXPECT_EQ(json::to_json(profile()), kProfileJson); }

// Two kinds of absence meet here. With only xp and net set, "achievements" stays as an empty list
// and "level_up" as null, while chips, tier_up, missions, all_missions and star lose their keys
// altogether. The second half sets them, and they then follow "net" in a fixed order. Net is
// signed: the first case is a loss of 50.
TEST(PlayerWire, ProgressDeltaLeavesOutWhatDoesNotApply) {
  ProgressDelta only_xp;
  only_xp.xp = 12;
  only_xp.net = -50;
  EXPECT_EQ(json::to_json(only_xp), R"({"xp":12,"achievements":[],"level_up":null,"net":-50})");

  ProgressDelta all;
  all.xp = 500;
  all.achievements = {"shark_hunter"};
  all.level_up = 10;
  all.net = 2500;
  all.chips = 125000;
  all.tier_up = 1;
  all.missions = {"Win 3 hands"};
  all.all_missions = true;
  all.star = 2;
  EXPECT_EQ(json::to_json(all),
            R"({"xp":500,"achievements":["shark_hunter"],"level_up":10,"net":2500,"chips":125000,"tier_up":1,)"
            R"("missions":["Win 3 hands"],"all_missions":true,"star":2})");
}

TEST(PlayerWire, Leaderboards) {
  EXPECT_EQ(json::to_json(LeaderRow{"member-id", "Ann", 102000, 2, 10, 800, "Two Pair"}),
            R"({"uid":"member-id","name":"Ann","chips":102000,"level":2,"hands":10,"biggest_pot":800,)"
            R"("best_hand":"Two Pair"})");
  // A person's row has no bot level, which is written as null; the key stays, so both kinds of row
  // have the same shape.
  EXPECT_EQ(json::to_json(RatingRow{"member-id", "Ann", std::nullopt, 1012, 1040, 1, 200, true}),
            R"({"id":"member-id","name":"Ann","bot":null,"mmr":1012,"peak":1040,"tourneys":1,"hands":200,)"
            R"("placing":true})");
  // For a bot the level is written by name, "hard", next to an id that contains it too.
  EXPECT_EQ(json::to_json(RatingRow{"bot:hard:Rex", "Rex", Level::hard, 1100, 1100, 0, 400, false}),
            R"({"id":"bot:hard:Rex","name":"Rex","bot":"hard","mmr":1100,"peak":1100,"tourneys":0,"hands":400,)"
            R"("placing":false})");
}

TEST(PlayerWire, TheStaffPanel) {
  // An empty panel still writes its keys: no role is "me":null, and the lists are [].
  EXPECT_EQ(json::to_json(StaffView{}),
            R"({"cms":false,"me":null,"owner":false,"allowance":0,"left":0,"rake_week":0,"staff":[],"log":[]})");
  // Filled by position, so the order of StaffView's fields matters: 50000 is the allowance, 20000
  // what is left of it, 777 the week's rake.
  const StaffView gm{true, GmRole::game_master, true, 50000, 20000, 777,
                     {{"id-b", "Bo", GmRole::ambassador}}, {{5, "Ann", "gave Bo 100 chips"}}};
  EXPECT_EQ(json::to_json(gm),
            R"({"cms":true,"me":"game_master","owner":true,"allowance":50000,"left":20000,"rake_week":777,)"
            R"("staff":[{"uid":"id-b","name":"Bo","role":"ambassador"}],)"
            R"("log":[{"at_ms":5,"by":"Ann","what":"gave Bo 100 chips"}]})");
}

// Shared by the overview, the big-win news and the lucky list. It must match kBigWinJson field by
// field, so change the two together. The numbers agree: 100 wagered at 500x pays 50000.
stored::BigWin big_win() {
  return {"Ann", CasinoGame::reels, 100, 50000, "Reel 3: 500x", 9, "reel_row:3", 4};
}
constexpr std::string_view kBigWinJson =
    R"({"name":"Ann","game":"reels","wagered":100,"paid":50000,"what":"Reel 3: 500x","at_ms":9,)"
    R"("key":"reel_row:3","cheer":4})";

TEST(PlayerWire, TheControlRoomsReplies) {
  // The counters run from 2 to 14 with no repeats, so a value written under another counter's key
  // would fail.
  cms_res::Overview o;
  o.players = 2;
  o.chips = 3;
  o.at_tables = 4;
  o.wagered = 5;
  o.paid = 6;
  o.rounds = 7;
  o.rake_week = 8;
  o.friday_pool = 9;
  o.jackpot = 10;
  o.tables = 11;
  o.tourneys = 12;
  o.staff = 13;
  o.log = 14;
  // Both arrays have ten entries. Setting the first of one and the last of the other checks both
  // ends, and that untouched tiers are written as 0.
  o.by_tier[0] = 100;
  o.tier_players[9] = 1;
  o.big_wins = {big_win()};
  // The "op" key names the reply. Rows of players are objects with keys, but the people in the
  // access reply are plain pairs, ["id-b","Bo"], so their meaning rests on position.
  const std::pair<CmsRes, std::string> rows[] = {
      {o, R"({"op":"overview","players":2,"chips":3,"at_tables":4,"wagered":5,"paid":6,"rounds":7,"rake_week":8,)"
          R"("friday_pool":9,"jackpot":10,"tables":11,"tourneys":12,"staff":13,"log":14,)"
          R"("by_tier":[100,0,0,0,0,0,0,0,0,0],"tier_players":[0,0,0,0,0,0,0,0,0,1],"big_wins":[)" +
              std::string(kBigWinJson) + R"(],"recent":[]})"},
      {cms_res::Players{}, R"({"op":"players","rows":[]})"},
      {cms_res::Players{{{"id", "Ann", 1, 2, 3, 4, 5, 6, 7, 8, GmRole::ambassador}}},
       R"({"op":"players","rows":[{"uid":"id","name":"Ann","chips":1,"at_tables":2,"level":3,"hands":4,)"
       R"("rounds":5,"wagered":6,"paid":7,"ember_claimed":8,"role":"ambassador"}]})"},
      {cms_res::Access{}, R"({"op":"access","owner":false,"people":[]})"},
      {cms_res::Access{true, {{"id-b", "Bo"}}}, R"({"op":"access","owner":true,"people":[["id-b","Bo"]]})"},
      {cms_res::Done{"Ann's chips went up by 500."}, R"({"op":"done","what":"Ann's chips went up by 500."})"},
  };
  for (const auto& [r, want] : rows) EXPECT_EQ(json::to_json(r), want);
}

// An empty craps table: no point is null, and unplaced bets are written as 0, with six place
// numbers and four hard ways. Used by both overviews below.
constexpr std::string_view kNoCraps =
    R"({"point":null,"bets":{"pass":0,"pass_odds":0,"dont_pass":0,"dont_odds":0,"field":0,"any_seven":0,)"
    R"("any_craps":0,"place":[0,0,0,0,0,0],"hard":[0,0,0,0]},"streak":0})";

TEST(PlayerWire, TheCasinoOverviewOfANewPlayerAndOfARegular) {
  // For a new player "blackjack" is null and "stats" is {}, but dragon, row_pools and playing have
  // no key until they hold something.
  CasinoOverview v;
  v.chips = 100000;
  v.nonce = 1;
  v.friday_ms = 7;
  EXPECT_EQ(json::to_json(v), R"({"chips":100000,"commit":")" + kPlayerZeros +
                                  R"(","nonce":1,"jackpot":0,"friday_ms":7,"friday_prize":0,"big_wins":[],)"
                                  R"("blackjack":null,"craps":)" + std::string(kNoCraps) + R"(,"stats":{}})");

  // The stats come out sorted by key as text, not in the order given here. So blackjack moves
  // ahead of slots, and "reel_row:10" comes before "reel_row:2", because '1' sorts before '2'. A
  // client must not take this for row order.
  v.stats = {{"slots", {1, 2, 3, 4, 5}}, {"reel_row:2", {1, 1, 1, 0, 0}}, {"reel_row:10", {2, 2, 2, 0, 0}},
             {"blackjack", {3, 3, 3, 0, 0}}};
  v.dragon = DragonView{{{20, 5}, {100, 0}}, {2000, 10000, 50000, 250000}};
  v.row_pools = {{3, 12345}};
  v.playing = {{"dice", 2}, {"slots", 1}};
  EXPECT_EQ(json::to_json(v),
            R"({"chips":100000,"commit":")" + kPlayerZeros +
                R"(","nonce":1,"jackpot":0,"friday_ms":7,"friday_prize":0,"big_wins":[],"blackjack":null,"craps":)" +
                std::string(kNoCraps) +
                R"(,"stats":{)"
                R"("blackjack":{"rounds":3,"wagered":3,"paid":3,"best_win":0,"best_multiple_x100":0},)"
                R"("reel_row:10":{"rounds":2,"wagered":2,"paid":2,"best_win":0,"best_multiple_x100":0},)"
                R"("reel_row:2":{"rounds":1,"wagered":1,"paid":1,"best_win":0,"best_multiple_x100":0},)"
                R"("slots":{"rounds":1,"wagered":2,"paid":3,"best_win":4,"best_multiple_x100":5}},)"
                R"("dragon":{"growth":[[20,5],[100,0]],"pools":[2000,10000,50000,250000]},)"
                R"("row_pools":[[3,12345]],"playing":[["dice",2],["slots",1]]})");
}

TEST(PlayerWire, EveryCasinoReply) {
  // A hand waiting on insurance: the dealer shows an ace and only insure and no_insurance are
  // allowed. The hole card's hidden flag is not set here, yet the expected text has it true, so a
  // fresh view hides the card.
  casino::blackjack::View hand;
  hand.base = 100;
  hand.dealer = cards("Ah");
  hand.hands = {casino::BjHand{cards("Td 6c"), 100, false, false, false, false, std::nullopt, 0}};
  hand.phase = casino::blackjack::kInsurance;
  hand.allowed = {records::BjAction::insure, records::BjAction::no_insurance};
  hand.wagered = 100;
  constexpr std::string_view kHandJson =
      R"({"base":100,"dealer":["Ah"],"hole_hidden":true,"hands":[{"cards":["Td","6c"],"bet":100,"doubled":false,)"
      R"("from_split":false,"split_aces":false,"done":false,"result":null,"paid":0}],"active":0,)"
      R"("phase":"insurance","insurance":0,"allowed":["insure","no_insurance"],"wagered":100})";

  // A won dice round: roll 7777 with over set, 100 staked and 198 paid. The round's craps table is
  // not set and is written as null rather than left out.
  RoundReveal round;
  round.nonce = 4;
  round.outcome = casino::outcome::Dice{100, 4950, true, 7777, true, 198};
  round.next_nonce = 5;
  round.chips = 900;
  round.jackpot = 10;

  StatsView stats;
  stats.key = "dice";
  // Only the last of the four periods is filled, so the three before it must appear as zeros and
  // keep their places.
  stats.periods[3] = {1, 2, 3};
  stats.playing = 2;
  stats.lucky = {big_win()};

  // Casino replies are told apart by "is", where the control room's use "op". The key of the
  // payload varies with the reply: "round", "view", "table" or "win", and the smaller replies put
  // their fields straight beside "is".
  const std::pair<CasinoRes, std::string> rows[] = {
      {casino_res::Round{round},
       R"({"is":"round","round":{"nonce":4,"commit":")" + kPlayerZeros + R"(","server_seed":")" + kPlayerZeros +
           R"(","client_seed":")" + kPlayerZeros +
           R"(","outcome":{"game":"dice","chips":100,"chance":4950,"over":true,"roll":7777,"won":true,"paid":198},)"
           R"("next_commit":")" + kPlayerZeros + R"(","next_nonce":5,"chips":900,"jackpot":10,"craps":null}})"},
      {casino_res::Blackjack{hand, 900, {}, 5},
       R"({"is":"blackjack","view":)" + std::string(kHandJson) + R"(,"chips":900,"next_commit":")" + kPlayerZeros +
           R"(","next_nonce":5})"},
      {casino_res::Craps{{6, {}, 2}, 50},
       R"({"is":"craps","table":{"point":6,"bets":{"pass":0,"pass_odds":0,"dont_pass":0,"dont_odds":0,"field":0,)"
       R"("any_seven":0,"any_craps":0,"place":[0,0,0,0,0,0],"hard":[0,0,0,0]},"streak":2},"chips":50})"},
      {casino_res::BigWinNews{big_win()}, R"({"is":"big_win","win":)" + std::string(kBigWinJson) + "}"},
      {casino_res::Cheered{"Bo", false, 0, 4}, R"({"is":"cheered","from":"Bo","drink":false,"chips":0,"cheer":4})"},
      {casino_res::CheerSent{4, true}, R"({"is":"cheer_sent","cheer":4,"drink":true})"},
      {casino_res::Jackpot{123456}, R"({"is":"jackpot","pool":123456})"},
      {casino_res::Stats{stats},
       R"({"is":"stats","view":{"key":"dice","periods":[{"rounds":0,"wagered":0,"paid":0},)"
       R"({"rounds":0,"wagered":0,"paid":0},{"rounds":0,"wagered":0,"paid":0},{"rounds":1,"wagered":2,"paid":3}],)"
       R"("playing":2,"big":[],"lucky":[)" + std::string(kBigWinJson) + "]}}"},
  };
  for (const auto& [r, want] : rows) EXPECT_EQ(json::to_json(r), want);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // rest of the view is covered by the overview test above.
  EXPECT_EQ(json::to_json(CasinoRes{casino_res::State{}}).rfind(R"({"is":"state","view":{"chips":0,)", 0), 0u);
}

TEST(PlayerWire, TheBonfire) {
  // The numbers agree: 20 and 10 embers in the top list make the total of 30, from two entrants.
  BonfireView v;
  v.round = 3;
  v.pool = 5000;
  v.entrants = 2;
  v.total_embers = 30;
  v.my_embers = 10;
  v.top = {{"Ann", 20}, {"Bo", 10}};
  EXPECT_EQ(json::to_json(v), R"({"round":3,"pool":5000,"ms_left":0,"commit":")" + kPlayerZeros +
                                  R"(","my_embers":10,"total_embers":30,"entrants":2,"top":[["Ann",20],["Bo",10]],)"
                                  R"("last":null,"can_light":false})");
  // The fire's seed is not part of the view: only its commitment, and the
  // seeds of draws already made.
  EXPECT_EQ(json::to_json(v).find("seed"), std::string::npos);
}

}  // namespace
}  // namespace player_wire
}  // namespace qev::poker
