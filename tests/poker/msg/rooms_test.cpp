// The casino tables as clients see them.
#include "poker/msg/rooms.hpp"

#include <gtest/gtest.h>

#include <string>

#include "poker/card_text.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker {
namespace rooms_wire {
namespace {

using poker::testing::cards;

// A 32-byte value goes out as hex, two digits a byte, so one left at its default reads as 64
// zeros. The commit, house and seed fields below rely on this.
const std::string kRoomZeros(64, '0');
// The bets of a craps player who has staked nothing. The place and hard arrays keep their six and
// four entries at zero, so a client can index them without checking the length. The craps test
// expects this text twice, for the seat's bets and for the table's "left".
constexpr std::string_view kNoCrapsBets =
    R"({"pass":0,"pass_odds":0,"dont_pass":0,"dont_odds":0,"field":0,"any_seven":0,"any_craps":0,)"
    R"("place":[0,0,0,0,0,0],"hard":[0,0,0,0]})";

TEST(RoomsWire, LobbyRows) {
  EXPECT_EQ(json::to_json(TableRow{1, "Blackjack 1", 10, 1000, 0, 0}),
            R"({"id":1,"name":"Blackjack 1","min_bet":10,"max_bet":1000,"people":0,"bots":0})");
  // An unset point keeps its key and writes null; the next row has the same values with a point of
  // 8, so the two differ in that field alone.
  EXPECT_EQ(json::to_json(CrapsRow{2, "Craps", 5, 500, 1, 2, std::nullopt}),
            R"({"id":2,"name":"Craps","min_bet":5,"max_bet":500,"people":1,"bots":2,"point":null})");
  EXPECT_EQ(json::to_json(CrapsRow{2, "Craps", 5, 500, 1, 2, 8}),
            R"({"id":2,"name":"Craps","min_bet":5,"max_bet":500,"people":1,"bots":2,"point":8})");
  EXPECT_EQ(json::to_json(DomRow{3, "Dom", Kind::solo, 100, 2, 0, false}),
            R"({"id":3,"name":"Dom","kind":"solo","ante":100,"people":2,"bots":0,"playing":false})");
}

// Stage, ms_left and round_no are not set here, so this also pins their defaults: "waiting", 0 and
// 0. The commit is written even when round is null.
TEST(RoomsWire, ABlackjackTableNobodySitsAtBetweenRounds) {
  BjView v;
  v.id = 1;
  v.name = "B";
  v.min_bet = 10;
  v.max_bet = 100;
  // The new entries are empty optionals and print as null. The array therefore keeps its seven
  // places, and an entry's position does not shift when others are empty.
  v.seats.resize(7);
  EXPECT_EQ(json::to_json(v), R"({"id":1,"name":"B","min_bet":10,"max_bet":100,)"
                              R"("seats":[null,null,null,null,null,null,null],"stage":"waiting","ms_left":0,)"
                              R"("round_no":0,"commit":")" + kRoomZeros +
                                  R"(","round":null,"last":null,"my_seat":null})");
}

// The same seat goes into the running round and into the reveal of the last one, and both must
// give the text in kSeat. A change to how a seat is written has to show up in both places.
TEST(RoomsWire, ABlackjackRoundAndItsProof) {
  // Ten, six and five make 21, so the hand is done and won: 200 paid on a bet of 100, which is the
  // stake and as much again. The three false values are doubled, from_split and split_aces, in
  // that order.
  casino::BjHand hand{cards("Td 6c 5h"), 100, false, false, false, true, casino::HandResult::win, 200};
  casino::bjtable::BjSeat seat{2, 100, {hand}, 0, 0, true};
  casino::bjtable::View round;
  // One card is set and hole_hidden is left alone, yet the text must say true. The reveal further
  // down shows two dealer cards, "9s" and "7d".
  round.dealer = cards("9s");
  round.seats = {seat};
  round.phase = casino::blackjack::kPlaying;
  // This is a seat number and not an index: round.seats holds a single entry, whose own seat is 2.
  round.to_act = 2;
  round.allowed = {records::BjAction::hit, records::BjAction::stand};

  BjView v;
  v.id = 1;
  v.name = "B";
  v.seats = {BjSeatView{"member-id", "Ann", false, 7, "ember", "crown", 100, true}};
  v.stage = BjStage::playing;
  v.ms_left = 9000;
  v.round_no = 12;
  v.round = round;
  // Round 11 is the one before the running round 12. The two empty braces are commit and house.
  // Seeds, bets and actions are pairs led by the seat number, and a pair is written as a
  // two-element array, as in [2,100]. The enumerator double_ loses its underscore on the wire,
  // since the plain word is reserved in C++.
  v.last = BjReveal{11, {}, {}, {{2, Bytes32{}}}, {{2, 100}}, {{2, records::BjAction::double_}},
                    cards("9s 7d"), {seat}};
  v.my_seat = 2;
  constexpr std::string_view kSeat =
      R"({"seat":2,"base":100,"hands":[{"cards":["Td","6c","5h"],"bet":100,"doubled":false,"from_split":false,)"
      R"("split_aces":false,"done":true,"result":"win","paid":200}],"active":0,"insurance":0,"insured":true})";
  EXPECT_EQ(json::to_json(v),
            R"({"id":1,"name":"B","min_bet":0,"max_bet":0,"seats":[{"player":"member-id","name":"Ann","bot":false,)"
            R"("level":7,"card_back":"ember","frame":"crown","bet":100,"decided":true}],"stage":"playing",)"
            R"("ms_left":9000,"round_no":12,"commit":")" + kRoomZeros +
                R"(","round":{"dealer":["9s"],"hole_hidden":true,"seats":[)" + std::string(kSeat) +
                R"(],"phase":"playing","to_act":2,"allowed":["hit","stand"],"dealer_blackjack":false},)"
                R"("last":{"round":11,"commit":")" + kRoomZeros + R"(","house":")" + kRoomZeros + R"(","seeds":[[2,")" +
                kRoomZeros + R"("]],"bets":[[2,100]],"actions":[[2,"double"]],"dealer":["9s","7d"],"seats":[)" +
                std::string(kSeat) + R"(]},"my_seat":2})");
}

TEST(RoomsWire, RouletteBaccaratAndCrapsTables) {
  RlView rl;
  rl.id = 4;
  rl.name = "R";
  // A spot is an object tagged by "on", so red has no further keys. The empty last_chips is
  // written as [], and the unset second seat as null.
  rl.seats = {RlSeatView{"bot:rl:Zed", "Zed", true, 0, "", {{requests::spot::Red{}, 50}}, true, {}, 0, "steady"},
              std::nullopt};
  rl.stage = RoundStage::betting;
  rl.spin_no = 3;
  // Number and pocket are two separate fields of the same kind, set to 17 and 22 so that swapping
  // them in the writer would fail the test.
  rl.last = RlReveal{2, {}, {}, {}, 17, 22};
  rl.history = {0, 17};
  EXPECT_EQ(json::to_json(rl),
            R"({"id":4,"name":"R","min_bet":0,"max_bet":0,"seats":[{"player":"bot:rl:Zed","name":"Zed","bot":true,)"
            R"("level":0,"frame":"","chips":[{"spot":{"on":"red"},"chips":50}],"ready":true,"last_chips":[],)"
            R"("paid":0,"style":"steady"},null],"stage":"betting","ms_left":0,"spin_no":3,"commit":")" + kRoomZeros +
                R"(","last":{"spin":2,"commit":")" + kRoomZeros + R"(","house":")" + kRoomZeros +
                R"(","seeds":[],"number":17,"pocket":22},"history":[0,17],"my_seat":null})");

  BacView bac;
  bac.id = 5;
  bac.name = "Bac";
  // The five stakes go in the order player, banker, tie, player pair, banker pair, so 100 lands on
  // the banker. Unlike roulette chips, bets are a fixed object: the empty braces for last_bets
  // print five named zeros and not an empty list.
  bac.seats = {BacSeatView{"member-id", "Ann", false, 3, "f", {0, 100, 0, 0, 0}, false, {}, 95, "human"}};
  bac.stage = RoundStage::shown;
  bac.coup_no = 8;
  // The winner and the two pair flags are fields of their own, written as stored and not worked
  // out from the cards.
  bac.last = BacReveal{7, {}, {}, {}, cards("9c Kd"), cards("8h 2s Tc"), BacWinner::tie, false, true};
  // A history row carries no cards, just the winner, the pair flags, natural and total. The pair
  // flags differ, so mixing them up would show.
  bac.history = {{BacWinner::tie, false, true, true, 9}};
  // Seat 0 is a real seat and has to be written as 0. Null, as in the roulette table above, means
  // that no seat is set.
  bac.my_seat = 0;
  EXPECT_EQ(json::to_json(bac),
            R"({"id":5,"name":"Bac","min_bet":0,"max_bet":0,"seats":[{"player":"member-id","name":"Ann",)"
            R"("bot":false,"level":3,"frame":"f","bets":{"player":0,"banker":100,"tie":0,"player_pair":0,)"
            R"("banker_pair":0},"ready":false,"last_bets":{"player":0,"banker":0,"tie":0,"player_pair":0,)"
            R"("banker_pair":0},"paid":95,"style":"human"}],"stage":"shown","ms_left":0,"coup_no":8,"commit":")" +
                kRoomZeros + R"(","last":{"coup":7,"commit":")" + kRoomZeros + R"(","house":")" + kRoomZeros +
                R"(","seeds":[],"player":["9c","Kd"],"banker":["8h","2s","Tc"],"winner":"tie","player_pair":false,)"
                R"("banker_pair":true},"history":[{"winner":"tie","player_pair":false,"banker_pair":true,)"
                R"("natural":true,"total":9}],"my_seat":0})");

  CrapsView craps;
  craps.id = 6;
  craps.name = "C";
  // The decided bet returns 20 on a stake of 10, so the returned amount includes the stake. The
  // empty braces before "true" are the bets still on the table, printed as kNoCrapsBets.
  craps.seats = {CrapsSeatView{"member-id", "Ann", false, 1, "", {}, true, {{"Pass line", 10, true, 20}}, 20, "x"}};
  craps.roll_no = 4;
  // Three and four make seven with no point set, which wins the pass line and leaves the point
  // unset, hence null both before and after. The reveal names seat 0 as its shooter while the
  // table's own shooter is still null.
  craps.last = CrapsReveal{3, {}, {}, {}, {3, 4}, std::nullopt, std::nullopt, 0};
  EXPECT_EQ(json::to_json(craps),
            R"({"id":6,"name":"C","min_bet":0,"max_bet":0,"seats":[{"player":"member-id","name":"Ann","bot":false,)"
            R"("level":1,"frame":"","bets":)" + std::string(kNoCrapsBets) +
                R"(,"ready":true,"decided":[{"bet":"Pass line","stake":10,"won":true,"returned":20}],"paid":20,)"
                R"("style":"x"}],"stage":"waiting","ms_left":0,"roll_no":4,"commit":")" + kRoomZeros +
                R"(","point":null,"streak":0,"shooter":null,"last":{"roll":3,"commit":")" + kRoomZeros +
                R"(","house":")" + kRoomZeros +
                R"(","seeds":[],"dice":[3,4],"point_before":null,"point_after":null,"shooter":0},"my_seat":null,)"
                R"("left":)" + std::string(kNoCrapsBets) + "}");
}

TEST(RoomsWire, ADominoTableWithoutAHandAndWithOne) {
  DomView v;
  v.id = 7;
  v.name = "D";
  v.kind = Kind::pairs;
  v.ante = 50;
  v.seats = {DomSeatView{"member-id", "Ann", false, 9, "gold", true, 50}, std::nullopt};
  // Hand, last and result keep their keys as null before the first round. The cap was never set,
  // so 8 is its default; the second half sets 4 to show that the field is written.
  EXPECT_EQ(json::to_json(v), R"({"id":7,"name":"D","kind":"pairs","ante":50,"seats":[{"player":"member-id",)"
                              R"("name":"Ann","bot":false,"level":9,"frame":"gold","ready":true,"escrow":50},null],)"
                              R"("stage":"waiting","ms_left":0,"round_no":0,"commit":")" + kRoomZeros +
                                  R"(","hand":null,"last":null,"result":null,"my_seat":null,"cap":8})");

  using casino::domino::DomMove;
  // The numbers fit a double-nine set of 55 tiles: 9 and 10 in the hands, 35 in the pool and 1 on
  // the chain. Mult, cube, offer, last, shown, over and lead are left at their defaults, which the
  // expected text spells out.
  casino::domino::DomHandView hand;
  // The table stays at pairs from above while the hand says solo, so the two "kind" keys are seen
  // to come from different fields.
  hand.kind = Kind::solo;
  hand.seats = {0, 1};
  hand.counts = {9, 10};
  hand.pool = 35;
  hand.draws = true;
  hand.chain = {{6, 6}};
  hand.to_act = 1;
  hand.laid = {1, 0};
  hand.moves = 1;
  hand.mine = {{0, 1}, {2, 5}};
  // A play writes its tile and its end, here the 6 that meets the double six. A draw writes
  // neither, although the move still holds an empty tile.
  hand.allowed = {DomMove{casino::domino::kPlayRight, {6, 2}}, DomMove{casino::domino::kDraw, {}}};
  v.stage = DomStage::playing;
  v.hand = hand;
  // SeatFolded holds the winner and not the seat that folded: the move list has seat 0 folding,
  // and the value here is 1.
  v.last = DomReveal{4, {}, {}, {}, Kind::solo, {0, 1}, {{0, DomMove{casino::domino::kFold, {}}}},
                     casino::domino::SeatFolded{1}};
  // The figures add up: a pot of 100 less a rake of 1 leaves the 99 paid to seat 1.
  v.result = DomResult{"Bo folded", {1}, 100, 1, 0, 2, {{1, 99}}};
  v.my_seat = 1;
  v.cap = 4;
  EXPECT_EQ(json::to_json(v),
            R"({"id":7,"name":"D","kind":"pairs","ante":50,"seats":[{"player":"member-id","name":"Ann","bot":false,)"
            R"("level":9,"frame":"gold","ready":true,"escrow":50},null],"stage":"playing","ms_left":0,"round_no":0,)"
            R"("commit":")" + kRoomZeros +
                R"(","hand":{"kind":"solo","seats":[0,1],"counts":[9,10],"pool":35,"draws":true,"chain":[[6,6]],)"
                R"("to_act":1,"mult":1,"cube":null,"offer":null,"laid":[1,0],"last":null,"moves":1,)"
                R"("mine":[[0,1],[2,5]],"shown":[],"over":null,)"
                R"("allowed":[{"do":"play","tile":[6,2],"end":"right"},{"do":"draw"}],"lead":0},)"
                R"("last":{"round":4,"commit":")" + kRoomZeros + R"(","house":")" + kRoomZeros +
                R"(","seeds":[],"kind":"solo","seats":[0,1],"moves":[[0,{"do":"fold"}]],)"
                R"("over":{"by":"fold","winner":1}},)"
                R"("result":{"how":"Bo folded","winners":[1],"pot":100,"rake":1,"bonus_pct":0,"mult":2,)"
                R"("paid":[[1,99]]},"my_seat":1,"cap":4})");
}

TEST(RoomsWire, HowADominoHandEnds) {
  using casino::domino::DomOver;
  // Typing the rows as DomOver sends each one through the variant's writer. A hand still being
  // played has no ending and gives null; the others are told apart by "by", where going out is
  // called "domino".
  const std::pair<DomOver, std::string> rows[] = {
      {casino::domino::Playing{}, "null"},
      {casino::domino::SeatBlocked{{1, 3}, {12, 30, 12}}, R"({"by":"blocked","winners":[1,3],"pips":[12,30,12]})"},
      {casino::domino::SeatWentOut{3, true, false}, R"({"by":"domino","player":3,"capicua":true,"chiva":false})"},
      {casino::domino::SeatFolded{2}, R"({"by":"fold","winner":2})"},
  };
  for (const auto& [over, want] : rows) EXPECT_EQ(json::to_json(over), want);
  // The seat is a std::uint8_t, which C++ streams treat as a character, so this also checks that
  // it comes out as the number 2. It covers the left end too.
  EXPECT_EQ(json::to_json(std::pair<std::uint8_t, casino::domino::DomMove>{2, {casino::domino::kPlayLeft, {1, 4}}}),
            R"([2,{"do":"play","tile":[1,4],"end":"left"}])");
}

// Clients receive these words and not the enumerators' numbers, so renaming one changes the
// protocol. Roulette and baccarat share RoundStage; dominoes have "gathering" where the others
// have "betting".
TEST(RoomsWire, Stages) {
  EXPECT_EQ(json::to_json(std::vector<BjStage>{BjStage::waiting, BjStage::betting, BjStage::playing, BjStage::settled}),
            R"(["waiting","betting","playing","settled"])");
  EXPECT_EQ(json::to_json(std::vector<RoundStage>{RoundStage::waiting, RoundStage::betting, RoundStage::shown}),
            R"(["waiting","betting","shown"])");
  EXPECT_EQ(json::to_json(std::vector<DomStage>{DomStage::waiting, DomStage::gathering, DomStage::playing,
                                                DomStage::settled}),
            R"(["waiting","gathering","playing","settled"])");
  EXPECT_EQ(json::to_json(std::vector<BacWinner>{BacWinner::player, BacWinner::banker, BacWinner::tie}),
            R"(["player","banker","tie"])");
}

}  // namespace
}  // namespace rooms_wire
}  // namespace qev::poker
