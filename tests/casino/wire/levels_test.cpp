/*
 * Checks which messages a client at a given version level is sent, and how their contents are
 * rewritten for older levels. for_client_version returns an optional message, empty when the level
 * receives nothing, while adapt answers Copy::same when the original can go out as it stands. The
 * first test settles delivery over a table of message kinds; the later ones look inside the copies
 * at bot levels, emotes and casino lists. Expected values are written out by hand, so a change to
 * a level's rules has to be made here as well.
 */
#include "casino/wire/levels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qev::net {
namespace levels_test {
namespace {

using poker::Level;
using poker::PokerMsg;
namespace msg = poker::msg;
namespace res = poker::casino_res;

// Kept in ascending order, because receivers() returns levels in this order and the expected lists
// are compared element by element.
constexpr std::uint8_t kLevels[] = {10, 11, 12, 13, 14, 15, 16};

// The levels that receive `m` at all, of 10 to 16.
std::vector<std::uint8_t> receivers(const PokerMsg& m) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t level : kLevels) {
    if (for_client_version(m, level)) out.push_back(level);
  }
  return out;
}

using Levels = std::vector<std::uint8_t>;
// Written out apart from kLevels: a level added there also has to be added here and to the shorter
// lists in the rows below.
const Levels kAll = {10, 11, 12, 13, 14, 15, 16};

// Wins made here differ in their game alone, so comparing the filtered lists for equality shows
// which game's entries were kept.
stored::BigWin win(poker::CasinoGame game) {
  stored::BigWin w;
  w.name = "ann";
  w.game = game;
  w.paid = 100;
  return w;
}

// Delivery can depend on what a message holds and not just on its kind. A GameEmote starts at 12
// for blackjack, 13 for roulette and 15 for domino, the levels at which those tables' own messages
// start, and a TableInvite to domino waits for 15 while one to poker goes to all.
TEST(ForClientVersion, WhichLevelsReceiveEachKind) {
  poker::casino::outcome::Domino domino_hand;
  const struct {
    const char* what;
    PokerMsg msg;
    Levels levels;
  } rows[] = {
      {"snapshot", msg::Snapshot{}, kAll},
      {"emote", msg::Emote{1, 0, "e:gg"}, kAll},
      {"say", msg::Say{1, 0, "nice hand"}, {12, 13, 14, 15, 16}},
      {"ratings", msg::Ratings{}, {12, 13, 14, 15, 16}},
      {"bj", msg::Bj{}, {12, 13, 14, 15, 16}},
      {"bonfire", msg::Bonfire{}, {12, 13, 14, 15, 16}},
      {"bonfire_lit", msg::BonfireLit{}, {12, 13, 14, 15, 16}},
      {"rl_tables", msg::RlTables{}, {13, 14, 15, 16}},
      {"rl", msg::Rl{}, {13, 14, 15, 16}},
      {"casino_chat", msg::CasinoChat{}, {13, 14, 15, 16}},
      {"casino_chat_gone", msg::CasinoChatGone{3}, {13, 14, 15, 16}},
      {"gm_cert", msg::GmCert{}, {13, 14, 15, 16}},
      {"dom_tables", msg::DomTables{}, {15, 16}},
      {"dom", msg::Dom{}, {15, 16}},
      {"game_emote at blackjack", msg::GameEmote{poker::TableGame::blackjack, 1, 0, "e:gg"}, {12, 13, 14, 15, 16}},
      {"game_emote at roulette", msg::GameEmote{poker::TableGame::roulette, 1, 0, "e:gg"}, {13, 14, 15, 16}},
      {"game_emote at domino", msg::GameEmote{poker::TableGame::domino, 1, 0, "e:gg"}, {15, 16}},
      {"table_invite to domino", msg::TableInvite{"a", {poker::TableRef::Game::domino, 1}, "t"}, {15, 16}},
      {"table_invite to poker", msg::TableInvite{"a", {poker::TableRef::Game::poker, 1}, "t"}, kAll},
      {"record", msg::Record{}, kAll},
      {"tourney", msg::Tourney{}, kAll},
      {"casino cheered", msg::Casino{res::Cheered{"b", true, 5000, 9}}, {14, 15, 16}},
      {"casino cheer_sent", msg::Casino{res::CheerSent{9, false}}, {14, 15, 16}},
      {"casino jackpot", msg::Casino{res::Jackpot{100}}, kAll},
      {"casino state", msg::Casino{res::State{}}, kAll},
      {"casino domino round", msg::Casino{res::Round{{.outcome = domino_hand}}}, {15, 16}},
      {"casino dice round", msg::Casino{res::Round{}}, kAll},
      {"casino domino big_win", msg::Casino{res::BigWinNews{win(poker::CasinoGame::domino)}}, {15, 16}},
      {"casino slots big_win", msg::Casino{res::BigWinNews{win(poker::CasinoGame::slots)}}, kAll},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(receivers(row.msg), row.levels);
  }
}

TEST(ForClientVersion, NewestLevelsGetTheMessageUnchanged) {
  const PokerMsg m = msg::Emote{1, 2, "e:gg"};
  // Starts out different from `m`, so that a write through `out` would show below.
  PokerMsg out = msg::Closed{9};
  EXPECT_EQ(adapt(m, 15, out), Copy::same);
  // A level above the newest one listed is treated like the newest, not refused.
  EXPECT_EQ(adapt(m, 200, out), Copy::same);
  EXPECT_EQ(out, PokerMsg(msg::Closed{9}));  // left untouched
  // An empty optional never equals a message, so this also checks that the message is delivered.
  EXPECT_EQ(for_client_version(m, 15), m);
}

poker::SeatView bot_seat(Level level) {
  poker::SeatView s;
  s.player = "bot:x";
  s.bot = level;
  s.cards = {poker::Card{50}, poker::Card{51}};
  return s;
}

// hard turns into regular below 14 and genius into shark below 12, each at its own threshold: at
// 13 only the first changes, at 11 both do.
TEST(ForClientVersion, BotLevelsShowAsOlderClientsKnowThem) {
  poker::TableView table;
  // An empty seat and a seat without a bot level sit among the bots to check that neither gains
  // one and that the indexes stay put.
  table.seats = {bot_seat(Level::hard), std::nullopt, bot_seat(Level::genius), poker::SeatView{}};
  const PokerMsg snapshot = msg::Snapshot{table};
  const struct {
    std::uint8_t level;
    std::optional<Level> hard, genius;
  } rows[] = {
      {16, Level::hard, Level::genius},   {15, Level::hard, Level::genius},   {14, Level::hard, Level::genius},
      {13, Level::regular, Level::genius}, {12, Level::regular, Level::genius}, {11, Level::regular, Level::shark},
      {10, Level::regular, Level::shark},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.level));
    const std::optional<PokerMsg> copy = for_client_version(snapshot, row.level);
    ASSERT_TRUE(copy);
    const auto& seats = get<msg::Snapshot>(*copy).table.seats;
    EXPECT_EQ(seats[0]->bot, row.hard);
    EXPECT_EQ(seats[1], std::nullopt);
    EXPECT_EQ(seats[2]->bot, row.genius);
    EXPECT_EQ(seats[3]->bot, std::nullopt);
    // Nothing else of a seat changes: no card is added or taken away.
    EXPECT_EQ(seats[0]->cards, table.seats[0]->cards);
    EXPECT_EQ(seats[0]->player, "bot:x");
  }
  EXPECT_EQ(get<msg::Snapshot>(snapshot).table, table);  // the message passed in is never changed
}

TEST(ForClientVersion, TheOtherBotFieldsFollowTheSameRule) {
  poker::PlayerCard card;
  card.bot = Level::genius;
  poker::TourneyView tourney;
  tourney.entrants = {{.uid = "bot:a", .bot = Level::hard}, {.uid = "me", .bot = std::nullopt}};
  poker::RatingRow row;
  row.bot = Level::hard;

  EXPECT_EQ(get<msg::Player>(*for_client_version(msg::Player{1, card}, 11)).player.bot, Level::shark);
  EXPECT_EQ(get<msg::Player>(*for_client_version(msg::Player{1, card}, 12)).player.bot, Level::genius);
  // Taken by value: the optional returned here is a temporary that ends with the statement, so a
  // reference to its entrants would dangle.
  const std::vector<poker::EntrantView> entrants =
      get<msg::Tourney>(*for_client_version(msg::Tourney{tourney}, 13)).view.entrants;
  EXPECT_EQ(entrants[0].bot, Level::regular);
  EXPECT_EQ(entrants[1].bot, std::nullopt);
  EXPECT_EQ(get<msg::Ratings>(*for_client_version(msg::Ratings{{row}}, 12)).rows[0].bot, Level::regular);
  EXPECT_EQ(get<msg::Ratings>(*for_client_version(msg::Ratings{{row}}, 14)).rows[0].bot, Level::hard);

  // A message with nothing to rewrite is the message itself, not a copy.
  PokerMsg out;
  // Level 11 does rewrite bot levels, but an empty snapshot has none, so no copy is made.
  EXPECT_EQ(adapt(msg::Snapshot{}, 11, out), Copy::same);
  EXPECT_EQ(adapt(msg::Player{1, {}}, 12, out), Copy::same);
}

// Codes starting with "e:" are replaced up to level 11 and kept from 12 on. gg and aces become two
// letters; a name with no entry of its own, such as the empty one or GG in capitals, gives the
// same bytes as e:fire.
TEST(ForClientVersion, EmotesArePicturesAtLevelElevenAndBelow) {
  const struct {
    const char* sent;
    std::string at11;
  } rows[] = {
      {"e:gg", "GG"},
      {"e:aces", "AA"},
      {"e:laugh", "\xF0\x9F\x98\x82"},
      {"e:boss", "\xF0\x9F\x98\x8E"},
      {"e:cool", "\xF0\x9F\x98\x8E"},
      {"e:king", "\xF0\x9F\x91\x91"},
      {"e:fire", "\xF0\x9F\x94\xA5"},
      {"e:party", "\xF0\x9F\x94\xA5"},
      {"e:", "\xF0\x9F\x94\xA5"},
      {"e:GG", "\xF0\x9F\x94\xA5"},  // the match is case-sensitive
      {"gg", "gg"},                  // no prefix: unchanged
      {"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sent);
    const PokerMsg m = msg::Emote{3, 4, row.sent};
    EXPECT_EQ(get<msg::Emote>(*for_client_version(m, 11)).emote, row.at11);
    EXPECT_EQ(get<msg::Emote>(*for_client_version(m, 10)).emote, row.at11);
    EXPECT_EQ(get<msg::Emote>(*for_client_version(m, 12)).emote, row.sent);
    EXPECT_EQ(emote_glyph(row.sent), row.at11);
  }
  // Every picture is one scalar value of four bytes.
  for (const char* name : {"laugh", "cry", "cool", "wow", "angry", "think", "nice", "love", "rich", "sob", "lol",
                           "badbeat", "bag", "king", "other"}) {
    EXPECT_EQ(emote_glyph(std::string("e:") + name).size(), 4u) << name;
  }
}

TEST(ForClientVersion, CasinoStateAndStatsLoseTheirDominoEntriesBelowFifteen) {
  poker::CasinoOverview v;
  // Each list mixes domino with something else, so the test sees both the removal and what
  // survives it.
  v.big_wins = {win(poker::CasinoGame::domino), win(poker::CasinoGame::slots)};
  v.stats = {{"domino", {1, 2, 3, 4, 5}}, {"reel_row:2", {1, 1, 1, 1, 1}}, {"slots", {2, 2, 2, 2, 2}}};
  v.playing = {{"domino", 2}, {"slots", 5}};
  const PokerMsg state = msg::Casino{res::State{v}};

  EXPECT_EQ(for_client_version(state, 15), state);
  for (std::uint8_t level : {14, 13, 11}) {
    SCOPED_TRACE(int(level));
    const std::optional<PokerMsg> copy = for_client_version(state, level);
    ASSERT_TRUE(copy);
    const auto& got = get<res::State>(get<msg::Casino>(*copy).res).view;
    EXPECT_EQ(got.big_wins, std::vector<stored::BigWin>{win(poker::CasinoGame::slots)});
    EXPECT_EQ(got.stats.size(), 2u);
    EXPECT_FALSE(got.stats.contains("domino"));
    EXPECT_EQ(got.playing, (std::vector<std::pair<std::string, std::uint32_t>>{{"slots", 5}}));
    EXPECT_EQ(got.chips, v.chips);
  }

  poker::StatsView stats;
  stats.key = "domino";
  stats.big = {win(poker::CasinoGame::domino), win(poker::CasinoGame::dice)};
  stats.lucky = {win(poker::CasinoGame::domino)};
  const std::optional<PokerMsg> copy = for_client_version(msg::Casino{res::Stats{stats}}, 14);
  ASSERT_TRUE(copy);
  const auto& got = get<res::Stats>(get<msg::Casino>(*copy).res);
  EXPECT_EQ(got.view.big, std::vector<stored::BigWin>{win(poker::CasinoGame::dice)});
  EXPECT_TRUE(got.view.lucky.empty());
  // The key stays although it names domino: only the lists of wins are filtered, and the message
  // still reaches level 14.
  EXPECT_EQ(got.view.key, "domino");
}

}  // namespace
}  // namespace levels_test
}  // namespace qev::net
