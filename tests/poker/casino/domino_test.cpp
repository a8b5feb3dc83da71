/*
 * Plays domino hands from the deal to the result. Most tests get a DomHand from deal with a seeded
 * stream, or from position with chosen tiles, then feed moves to play_tile and read the hand's
 * fields, winning_sides or hand_view. A DomHand keeps its players by place, the index into its
 * hands, while play_tile and hand_view take seat numbers; the two agree as long as the seats run
 * 0, 1, 2 and so on. The last tests cover bot choices, request conversion, tile scores and the
 * room's result rows.
 */
#include "poker/casino/domino.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::casino {
namespace {

using namespace domino;
using testing::number;

// Writes a tile as its two numbers with nothing between, so 3-5 is "35". That stays readable
// because the numbers go no higher than 9.
std::string tiles_text(const std::vector<Tile>& tiles) {
  std::vector<std::string> out;
  for (const Tile& t : tiles) out.push_back(fmt::format("{}{}", t.a, t.b));
  return testing::joined(out);
}

TEST(Domino, DealsMatchTheReference) {
  testing::expect_references("domino_deal", [](const auto& p) {
    // The reference deals use seats 0 to players - 1, so the turn printed below is both a place
    // and a seat.
    std::vector<std::uint8_t> seats;
    for (std::uint8_t s = 0; s < number(p, "players"); ++s) seats.push_back(s);
    FairStream stream = testing::stream_for(CasinoGame::domino, number(p, "nonce"));
    const DomHand h = deal(Kind::solo, seats, stream);
    std::vector<std::string> hands;
    for (const auto& hand : h.hands) hands.push_back(tiles_text(hand));
    return fmt::format("hands={} pool={} turn={}", testing::joined(hands, ";"), tiles_text(h.pool), h.turn);
  });
}

TEST(Domino, ADealOfFour) {
  FairStream stream = testing::stream_for(CasinoGame::domino, 4);
  const DomHand h = deal(Kind::pairs, {0, 1, 2, 3}, stream);
  // The double-nine set has 55 tiles; four hands of ten leave 15.
  EXPECT_EQ(h.pool.size(), 15u);
  EXPECT_FALSE(h.draws);
  EXPECT_EQ(h.mult, 1u);
  for (const auto& hand : h.hands) EXPECT_TRUE(std::is_sorted(hand.begin(), hand.end(), tile_less));
  // The highest double starts: the 9-9 here.
  EXPECT_EQ(h.hands[h.turn].back(), (Tile{9, 9}));
}

// A hand in play: the chain, the hands, and the player to act; the players
// sit at seats 0, 1, ... unless `seats` says otherwise.
DomHand position(Kind kind, std::vector<std::vector<Tile>> hands, std::vector<Tile> chain, std::uint8_t turn,
                 std::vector<Tile> pool = {}, std::vector<std::uint8_t> seats = {}) {
  DomHand h;
  h.kind = kind;
  h.seats = std::move(seats);
  // Fills in the missing seats. This loop and the next line read hands.size(), so both have to run
  // before hands is moved into h.
  for (std::uint8_t s = 0; h.seats.size() < hands.size(); ++s) h.seats.push_back(s);
  h.draws = kind == Kind::solo && hands.size() < 4;
  h.hands = std::move(hands);
  h.chain = std::move(chain);
  h.pool = std::move(pool);
  h.turn = turn;
  // Everyone counts as having laid a tile, so that going out is no chiva unless a test sets a
  // count to 0.
  h.laid.assign(h.hands.size(), 1);
  // Nobody is known to lack a number yet; draws during play, or a test, set these flags.
  h.lacks.assign(h.hands.size(), {});
  return h;
}

DomMove play(Tile t, End e) { return {static_cast<std::uint8_t>(e == End::left ? kPlayLeft : kPlayRight), t}; }
// Moves that lay nothing carry an empty tile, which lets the tests compare whole moves with ==.
const DomMove kDrawMove{kDraw, {}}, kPassMove{kPass, {}}, kDoubleMove{kDouble, {}}, kAcceptMove{kAccept, {}},
    kFoldMove{kFold, {}};

TEST(Domino, TheOpenerMayLayAnyTileButNotDouble) {
  FairStream stream = testing::stream_for(CasinoGame::domino, 4);
  DomHand h = deal(Kind::pairs, {0, 1, 2, 3}, stream);
  const auto open = open_moves(h);
  // On an empty chain each of the ten tiles gives one move, not one for each end.
  EXPECT_EQ(open.size(), 10u);
  EXPECT_TRUE(std::none_of(open.begin(), open.end(), [](const DomMove& m) { return m.kind == kDouble; }));
  const Tile first = h.hands[h.turn].front();
  // h.turn is a place, and play_tile wants a seat, hence the lookup in h.seats.
  ASSERT_TRUE(play_tile(h, h.seats[h.turn], play(first, End::left)).ok());
  EXPECT_EQ(h.chain, std::vector{first});
}

TEST(Domino, PlacementsAndWhatTheyTurn) {
  // The open ends are 3 and 5: 1-3 fits the left, 5-5 the right, and 3-5 fits either, so it is
  // listed twice.
  DomHand h = position(Kind::solo, {{{1, 3}, {3, 5}, {5, 5}}, {{0, 0}}, {{0, 1}}, {{0, 2}}}, {{3, 4}, {4, 5}}, 0);
  EXPECT_EQ(
      playable(h, 0),
      (std::vector<Placement>{{{1, 3}, End::left}, {{3, 5}, End::left}, {{3, 5}, End::right}, {{5, 5}, End::right}}));
  // The hand holds this tile as 3-5, and that form does fit at the left. Named as 5-3 it is
  // refused: a move has to give the tile in the order the hand stores it.
  EXPECT_EQ(play_tile(h, 0, play({5, 3}, End::left)).error(), "that tile doesn't fit there");
  ASSERT_TRUE(play_tile(h, 0, play({1, 3}, End::left)).ok());
  // The 3 already faces the chain's 3, so the tile goes on unturned and 1 becomes the new left
  // end.
  EXPECT_EQ(h.chain.front(), (Tile{1, 3}));
  EXPECT_EQ(h.turn, 1);
  EXPECT_EQ(h.passes, 0u);
}

TEST(Domino, EqualEndsOfferEachFittingTileOnceAtTheLeft) {
  DomHand h = position(Kind::solo, {{{2, 6}, {6, 6}, {1, 2}}, {{0, 0}}}, {{6, 3}, {3, 6}}, 0);
  // Both ends show 6, so laying at either would come to the same; just the left is offered, and
  // the right is refused below even for a tile with a 6.
  EXPECT_EQ(playable(h, 0), (std::vector<Placement>{{{2, 6}, End::left}, {{6, 6}, End::left}}));
  EXPECT_EQ(play_tile(h, 0, play({2, 6}, End::right)).error(), "that tile doesn't fit there");
}

TEST(Domino, NobodyDrawsAtFourAndADrawGameDrawsUntilItCanPlay) {
  DomHand four = position(Kind::pairs, {{{0, 0}}, {{1, 1}}, {{2, 2}}, {{3, 3}}}, {{5, 6}}, 0, {{5, 5}});
  // 0-0 fits neither 5 nor 6. The pool still holds a tile, but a pairs hand doesn't draw, which
  // leaves passing or doubling.
  EXPECT_EQ(open_moves(four), (std::vector<DomMove>{kPassMove, kDoubleMove}));
  EXPECT_EQ(play_tile(four, 0, kDrawMove).error(), "there's nothing to draw, or you have a tile to play");

  // Tiles are drawn from the back of the pool, so 1-2 comes out before 6-6.
  DomHand two = position(Kind::solo, {{{0, 0}}, {{1, 1}}}, {{5, 6}}, 0, {{6, 6}, {1, 2}});
  // With tiles left to draw, a pass is refused, and with the same text as when a tile in hand
  // fits.
  EXPECT_EQ(play_tile(two, 0, kPassMove).error(), "you have a tile to play");
  ASSERT_TRUE(play_tile(two, 0, kDrawMove).ok());  // takes (1, 2): still nothing to lay
  EXPECT_EQ(two.turn, 0);
  // Having to draw tells the table that the player has neither a 5 nor a 6. The flags are kept per
  // place and number, and score_play reads them later.
  EXPECT_TRUE(two.lacks[0][5] && two.lacks[0][6]);
  ASSERT_TRUE(play_tile(two, 0, kDrawMove).ok());  // takes (6, 6)
  // The ends are 5 and 6 from left to right, so 6-6 goes to the right.
  EXPECT_EQ(open_moves(two).front(), play({6, 6}, End::right));
}

TEST(Domino, WhoMayDouble) {
  // Three players in a solo hand rule out doubling; the same move is accepted in a solo hand of
  // two, as the fold test shows.
  DomHand three = position(Kind::solo, {{{0, 1}}, {{1, 1}}, {{2, 1}}}, {{1, 1}}, 0);
  EXPECT_EQ(play_tile(three, 0, kDoubleMove).error(), "the stake can't be doubled now");
  DomHand eight = position(Kind::solo, {{{0, 1}}, {{1, 1}}}, {{1, 1}}, 0);
  // Here there are two players and it is place 0's turn, so the multiplier of 8 is what forbids
  // another double.
  eight.mult = 8;
  EXPECT_EQ(play_tile(eight, 0, kDoubleMove).error(), "the stake can't be doubled now");

  // Pairs: seat 0 doubles, seat 1 (the next opponent) answers; after the
  // accept only side 1 may double again.
  DomHand h =
      position(Kind::pairs, {{{0, 1}, {4, 4}}, {{1, 2}, {5, 5}}, {{1, 3}, {6, 6}}, {{1, 4}, {7, 7}}}, {{1, 1}}, 0);
  EXPECT_EQ(play_tile(h, 1, kDoubleMove).error(), "it isn't your turn");
  ASSERT_TRUE(play_tile(h, 0, kDoubleMove).ok());
  // A double passes the turn to the next opponent without a tile being laid.
  EXPECT_EQ(h.turn, 1);
  EXPECT_TRUE(must_answer(h, 3));
  EXPECT_FALSE(must_answer(h, 2));
  // The partner of the player to act may answer; other moves get their texts.
  EXPECT_EQ(play_tile(h, 3, play({1, 4}, End::left)).error(), "that tile doesn't fit there");
  EXPECT_EQ(play_tile(h, 3, kPassMove).error(), "you have a tile to play");
  // Seat 2 is the doubler's partner, so it has no say in the answer.
  EXPECT_EQ(play_tile(h, 2, kAcceptMove).error(), "it isn't your turn");
  // The turn stands at seat 1, yet its partner at seat 3 is offered the answer too.
  EXPECT_EQ(hand_view(h, 3).allowed, (std::vector<DomMove>{kAcceptMove, kFoldMove}));
  ASSERT_TRUE(play_tile(h, 3, kAcceptMove).ok());
  EXPECT_EQ(h.mult, 2u);
  // In the hand itself the cube is held by a side, here seats 1 and 3; hand_view turns that into a
  // seat.
  EXPECT_EQ(h.cube, 1);
  EXPECT_EQ(h.turn, 0);  // back to the doubler, who now plays
  // It is seat 0's turn, but the cube now lies with the other side, so seat 0 can't raise the
  // stake again.
  EXPECT_EQ(play_tile(h, 0, kDoubleMove).error(), "the stake can't be doubled now");
  // The log names player 3, who gave the answer, not player 1, at whom the turn stood.
  EXPECT_EQ(h.log.back(), (LogEntry{3, kAccept, 0, 0}));
  EXPECT_EQ(play_tile(h, 0, kAcceptMove).error(), "nobody has doubled");
}

TEST(Domino, AFoldEndsTheHandForTheDoublingSide) {
  DomHand h = position(Kind::solo, {{{0, 1}}, {{1, 2}}}, {{1, 1}}, 1);
  ASSERT_TRUE(play_tile(h, 1, kDoubleMove).ok());
  ASSERT_TRUE(play_tile(h, 0, kFoldMove).ok());
  // In a solo hand each player is a side of their own, so the winner is side 1, the doubler.
  EXPECT_EQ(winning_sides(h), std::vector<std::uint8_t>{1});
  // Once the hand is over that is reported first, whatever the move.
  EXPECT_EQ(play_tile(h, 0, kPassMove).error(), "the hand is over");
  EXPECT_FALSE(seat_to_act(h).has_value());
}

TEST(Domino, ABlockedHandCanHaveTwoWinningSides) {
  // Both ends are 1 and no hand has a 1. The pool is empty, so each player can pass, and the third
  // pass in a row blocks the hand.
  DomHand h = position(Kind::solo, {{{0, 5}}, {{2, 3}}, {{4, 4}}}, {{1, 1}}, 0);
  ASSERT_TRUE(play_tile(h, 0, kPassMove).ok());
  ASSERT_TRUE(play_tile(h, 1, kPassMove).ok());
  ASSERT_TRUE(play_tile(h, 2, kPassMove).ok());
  const auto* blocked = std::get_if<Blocked>(&h.over);
  ASSERT_NE(blocked, nullptr);
  // The sums are 0 + 5, 2 + 3 and 4 + 4; the tie at 5 gives two winners.
  EXPECT_EQ(blocked->pips, (std::vector<std::int32_t>{5, 5, 8}));
  EXPECT_EQ(winning_sides(h), (std::vector<std::uint8_t>{0, 1}));
}

TEST(Domino, CapicuaAndChiva) {
  // Going out with a tile that fits both different ends.
  DomHand h = position(Kind::pairs, {{{2, 5}}, {{0, 0}}, {{0, 1}}, {{0, 2}}}, {{2, 3}, {3, 5}}, 0);
  // Places 1 and 3 are the opponents of place 0. One of them with no tile laid is enough for a
  // chiva.
  h.laid = {1, 0, 1, 1};
  ASSERT_TRUE(play_tile(h, 0, play({2, 5}, End::right)).ok());
  const auto* out = std::get_if<WentOut>(&h.over);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->capicua);
  EXPECT_TRUE(out->chiva);  // one opponent laid no tile
  EXPECT_EQ(winning_sides(h), std::vector<std::uint8_t>{0});
  // All four hands are shown to a viewer once the hand is over; during play this list is empty.
  EXPECT_EQ(hand_view(h, 2).shown.size(), 4u);

  // Both ends the same number: no capicúa.
  DomHand same = position(Kind::pairs, {{{2, 5}}, {{0, 0}}, {{0, 1}}, {{0, 2}}}, {{2, 3}, {3, 2}}, 0);
  ASSERT_TRUE(play_tile(same, 0, play({2, 5}, End::left)).ok());
  // 2-5 fits both ends here too, but they are both 2, and a capicúa needs two different ends.
  EXPECT_FALSE(std::get<WentOut>(same.over).capicua);
  EXPECT_FALSE(std::get<WentOut>(same.over).chiva);
}

TEST(Domino, TheViewOfOneSeat) {
  FairStream stream = testing::stream_for(CasinoGame::domino, 3);
  DomHand h = deal(Kind::solo, {1, 2, 3}, stream);
  const std::uint8_t first = h.seats[h.turn];
  ASSERT_TRUE(play_tile(h, first, open_moves(h).front()).ok());
  const std::uint8_t next = h.seats[h.turn];
  ASSERT_TRUE(play_tile(h, next, bot_move(h, 0.5f, 0.5f)).ok());
  const DomHandView mine = hand_view(h, first);
  // The seats are 1, 2 and 3, so the place has to be searched for: seat 1 holds hands[0].
  EXPECT_EQ(mine.mine, h.hands[std::find(h.seats.begin(), h.seats.end(), first) - h.seats.begin()]);
  EXPECT_TRUE(mine.shown.empty());
  EXPECT_EQ(mine.moves, 2u);
  // A viewer learns how many tiles the pool has, not which ones.
  EXPECT_EQ(mine.pool, h.pool.size());
  // Seat 9 isn't in the hand, so it is treated as an onlooker: no tiles and no moves.
  EXPECT_EQ(hand_view(h, 9).mine.size(), 0u);
  EXPECT_TRUE(hand_view(h, 9).allowed.empty());
  EXPECT_EQ(hand_view(h, h.seats[h.turn]).allowed, open_moves(h));
  ASSERT_TRUE(mine.last.has_value());
  EXPECT_EQ(mine.last->first, next);
}

// Viewers are told seats: a player's place in the hand and a side's index
// are not the seat numbers the table shows once seats are missing (a solo
// hand of two or three) or a side holds two of them (pairs).
TEST(Domino, TheViewNamesSeatsNotPlacesOrSides) {
  // Solo, two players at seats 1 and 3: the one at seat 3 doubles.
  DomHand two = position(Kind::solo, {{{0, 1}, {2, 2}}, {{1, 2}, {5, 5}}}, {{1, 1}}, 1, {}, {1, 3});
  EXPECT_EQ(hand_view(two, 3).to_act, 3);
  EXPECT_EQ(hand_view(two, 3).lead, 3) << "before the first move, the seat to act leads";
  ASSERT_TRUE(play_tile(two, 3, kDoubleMove).ok());
  DomHandView v = hand_view(two, 1);
  EXPECT_EQ(v.offer, 3);
  EXPECT_EQ(v.to_act, 1);
  EXPECT_EQ(v.allowed, (std::vector<DomMove>{kAcceptMove, kFoldMove}));
  // A copy of the hand with the double still open, so that both a fold and an accept can be tried
  // from the same point.
  DomHand folded = two;
  ASSERT_TRUE(play_tile(folded, 1, kFoldMove).ok());
  // The result holds the seat that doubled, 3, and not seat 1, which folded.
  EXPECT_EQ(hand_view(folded, std::nullopt).over, DomOver(SeatFolded{3}));
  ASSERT_TRUE(play_tile(two, 1, kAcceptMove).ok());
  v = hand_view(two, 3);
  EXPECT_EQ(v.cube, 1) << "the accepting side's one player";
  EXPECT_EQ(v.offer, std::nullopt);
  EXPECT_EQ(v.last, (std::pair{std::uint8_t{1}, kAcceptMove}));
  EXPECT_EQ(v.lead, 3) << "the seat of the first logged move";

  // Solo, three players at seats 1, 2 and 3: the one at seat 2 goes out.
  const std::vector<std::uint8_t> three_seats = {1, 2, 3};
  DomHand three = position(Kind::solo, {{{0, 6}}, {{1, 4}}, {{3, 3}, {5, 6}}}, {{1, 1}}, 1, {}, three_seats);
  // 1-4 is the last tile of place 1, and the view has to report that player as seat 2.
  ASSERT_TRUE(play_tile(three, 2, play({1, 4}, End::left)).ok());
  EXPECT_EQ(hand_view(three, std::nullopt).over, DomOver(SeatWentOut{.player = 2}));
  // ... or nobody can lay a tile: the lowest hands win, by seat.
  DomHand stuck = position(Kind::solo, {{{0, 5}}, {{2, 3}}, {{4, 4}}}, {{1, 1}}, 1, {}, three_seats);
  // The turn starts at place 1, so the seats pass in the order 2, 3, 1; any other order would be
  // refused.
  for (const std::uint8_t seat : {2, 3, 1}) ASSERT_TRUE(play_tile(stuck, seat, kPassMove).ok());
  // Winners are listed by seat, while the pips follow the places: 5 for seat 1, 5 for seat 2 and 8
  // for seat 3.
  EXPECT_EQ(hand_view(stuck, std::nullopt).over, DomOver(SeatBlocked{.winners = {1, 2}, .pips = {5, 5, 8}}));
  EXPECT_EQ(hand_view(stuck, std::nullopt).lead, 2);

  // Pairs: seat 2 doubles for the side of seats 0 and 2, seat 1 answers.
  DomHand pairs =
      position(Kind::pairs, {{{0, 1}, {4, 4}}, {{1, 2}, {5, 5}}, {{1, 3}, {6, 6}}, {{1, 4}, {7, 7}}}, {{1, 1}}, 2);
  ASSERT_TRUE(play_tile(pairs, 2, kDoubleMove).ok());
  EXPECT_EQ(hand_view(pairs, 1).offer, 2) << "the seat that doubled, not its side";
  DomHand refused = pairs;
  ASSERT_TRUE(play_tile(refused, 3, kFoldMove).ok());
  EXPECT_EQ(hand_view(refused, 0).over, DomOver(SeatFolded{2}));
  ASSERT_TRUE(play_tile(pairs, 1, kAcceptMove).ok());
  EXPECT_EQ(hand_view(pairs, 0).cube, 1) << "a pair's lower seat holds its cube";
  // Blocked: each player's pips, and both seats of the winning side.
  for (const std::uint8_t seat : {2, 3, 0, 1}) {
    // A pass is refused while a tile fits, so tiles with a 1 are taken out first. Each hand keeps
    // one double: 4-4, 5-5, 6-6 and 7-7, or 8, 10, 12 and 14 pips. Seats 0 and 2 hold 20 together
    // against 24 and win. Indexing hands by seat works because the seats here equal the places.
    pairs.hands[seat].erase(std::remove_if(pairs.hands[seat].begin(), pairs.hands[seat].end(),
                                           [](const Tile& t) { return t.a == 1 || t.b == 1; }),
                            pairs.hands[seat].end());
    ASSERT_TRUE(play_tile(pairs, seat, kPassMove).ok()) << int(seat);
  }
  EXPECT_EQ(hand_view(pairs, std::nullopt).over, DomOver(SeatBlocked{.winners = {0, 2}, .pips = {8, 10, 12, 14}}));
}

TEST(Domino, BotScoresAndChoices) {
  // Player 0 holds (4, 6), (6, 6) and (0, 6); the chain shows 6 and 1.
  DomHand h = position(Kind::solo, {{{0, 6}, {4, 6}, {6, 6}}, {{1, 2}, {3, 3}}}, {{6, 1}}, 0);
  h.lacks[1][4] = true;
  // 6-6 comes to 4 + 7.2 + 4 = 15.2. The next score, for 4-6, is 6 + 5 = 11: it would leave a 4
  // open, which the flag set above says the opponent can't match. The bot therefore picks 6-6.
  EXPECT_FLOAT_EQ(score_play(h, {{6, 6}, End::left}, 0, 1, std::nullopt), 4 + 0.6f * 12 + 2 * 2);
  EXPECT_FLOAT_EQ(score_play(h, {{4, 6}, End::left}, 0, 1, std::nullopt), 0.6f * 10 + 5);
  EXPECT_EQ(bot_move(h, 0.0f, 0.9f), play({6, 6}, End::left));
  // A double waiting: a timid bot (a < b) behind on tiles with fewer than
  // two placements folds.
  DomHand behind = position(Kind::solo, {{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 7}}, {{5, 5}}}, {{8, 8}}, 1);
  ASSERT_TRUE(play_tile(behind, 1, kDoubleMove).ok());
  // Place 0 has six tiles against one and none with an 8. The position is the same in both calls,
  // so the order of the two numbers decides: 0.1 below 0.9 folds, the reverse accepts.
  EXPECT_EQ(bot_move(behind, 0.1f, 0.9f), kFoldMove);
  EXPECT_EQ(bot_move(behind, 0.9f, 0.1f), kAcceptMove);
  // Ahead by three tiles, holding fewer than seven, with a low draw: double.
  DomHand ahead = position(Kind::solo, {{{0, 8}}, {{1, 2}, {2, 3}, {3, 4}, {4, 5}}}, {{8, 8}}, 0);
  // The double comes before the play, even though laying 0-8, the last tile, would go out at once.
  EXPECT_EQ(bot_move(ahead, 0.0f, 0.1f), kDoubleMove);
  EXPECT_EQ(bot_move(ahead, 0.0f, 0.9f), play({0, 8}, End::left));
}

TEST(Domino, MovesFromAndToRequests) {
  // A request keeps tile and end apart, while a DomMove puts the end into its kind; converting
  // there and back must lose neither.
  const requests::Move m = requests::move::Play{Tile{3, 5}, End::right};
  EXPECT_EQ(from_request(m), play({3, 5}, End::right));
  EXPECT_EQ(to_request(play({3, 5}, End::right)), m);
  EXPECT_EQ(from_request(requests::move::Fold{}), kFoldMove);
}

TEST(Domino, ADoubleOutweighsAnyPlainTile) {
  // A hand scores as its best tile. A double gives 100 plus its number, so 3-3 makes 103, while
  // 6-5 gives just its pips, 11.
  EXPECT_EQ(tile_score(std::vector<Tile>{{3, 3}, {6, 5}}), 103u);
  EXPECT_EQ(tile_score(std::vector<Tile>{{6, 5}, {2, 4}}), 11u);
  EXPECT_EQ(tile_score(std::vector<Tile>{}), 0u);
  const std::vector<std::vector<Tile>> hands = {{{9, 8}}, {{1, 1}}, {{0, 1}}, {{1, 1}}};
  EXPECT_EQ(leader(hands, 0, 4), 3u) << "a later hand with an equal score leads";
  EXPECT_EQ(leader(hands, 0, 1), 0u);
}

TEST(Domino, TheLowestPipsBySeatOrByTeam) {
  const std::vector<std::pair<std::uint8_t, std::int64_t>> players = {{0, 10}, {1, 4}, {2, 7}, {3, 9}};
  EXPECT_EQ(lowest_pips(players, 0, 4, std::nullopt, true), 4);
  // With player 1 and its 4 pips left out, the next lowest is player 2 with 7.
  EXPECT_EQ(lowest_pips(players, 0, 4, 1, true), 7);
  // Teams: seats 0 and 2 hold 17, seats 1 and 3 hold 13.
  EXPECT_EQ(lowest_pips(players, 0, 2, std::nullopt, false), 13);
  // The same argument leaves out a team when teams are compared: without team 1, team 0's 10 + 7
  // remains.
  EXPECT_EQ(lowest_pips(players, 0, 2, 1, false), 17);
  // The one team in range is the one left out, so there is no lowest value to give.
  EXPECT_EQ(lowest_pips(players, 0, 1, 0, false), std::nullopt);
}

TEST(DomRoom, ResultRowsTakeTheStakeAndPayTheWinners) {
  const std::vector<std::pair<std::uint8_t, std::uint64_t>> entries = {{0, 100}, {1, 30}, {2, 500}};
  const std::vector<std::uint8_t> winners = {2};
  const auto rows = domroom::result_rows(entries, 50, 97, 20, winners);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (domroom::ResultRow{50, 0, 0, 50}));
  EXPECT_EQ(rows[1], (domroom::ResultRow{30, 0, 1, 0})) << "a short stack pays what it has";
  // The last field is the stack after the stake alone, 500 - 50 = 450; the winner's 116 isn't
  // added to it.
  EXPECT_EQ(rows[2], (domroom::ResultRow{50, 97 + 19, 2, 450}));
}

}  // namespace
}  // namespace qev::poker::casino
