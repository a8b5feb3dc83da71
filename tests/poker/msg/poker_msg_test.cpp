/*
 * Checks the JSON text of the messages in the PokerMsg variant. One test builds each listed
 * alternative by its index and compares its tag and the start of its text with a table of names;
 * the others compare whole texts for chosen messages. Unqualified to_json writes a complete
 * message, while json::to_json writes a part of one. Where a message only wraps a view, the
 * expected text is made with json::to_json, so those rows check the wrapping and not the view's
 * own fields.
 */
#include "poker/msg/poker_msg.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "poker/card_text.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker {
namespace msg_wire {
namespace {

using poker::testing::card;
using poker::testing::cards;

// The "op" of each variant in declaration order, as the message table lists them.
constexpr std::array<std::string_view, 43> kOps = {
    "lobby",        "snapshot",      "event",        "shuffle",          "seeds",        "rabbit",
    "reveal",       "clock",         "emote",        "say",              "ratings",      "bj_tables",
    "bj",           "craps_tables",  "craps",        "bac_tables",       "bac",          "rl_tables",
    "rl",           "dom_tables",    "dom",          "bonfire",          "bonfire_lit",  "casino_chat",
    "casino_chat_gone", "gm_cert",   "game_emote",   "record",           "leaderboard",  "history",
    "player",       "staff",         "staff_log_all", "cms",             "announcement", "table_invite",
    "gifted",       "prize_won",     "casino",       "closed",           "daily",        "tourneys",
    "tourney"};

// An alternative can be picked only by an index known at compile time, so a plain loop will not
// do. The pack makes one lambda for each I, and the comma fold calls them in rising order: I = 0
// expects "lobby", I = 1 "snapshot".
template <std::size_t... I>
void expect_ops_in_order(std::index_sequence<I...>) {
  (
      [] {
        // Builds the alternative with default values, so each message type has to be
        // default-constructible.
        const PokerMsg m(std::in_place_index<I>);
        // The trace lasts until the lambda returns, so a failure names just the op being checked.
        SCOPED_TRACE(kOps[I]);
        EXPECT_EQ(m.index(), I);
        EXPECT_EQ(tag_of(m), kOps[I]);
        const std::string text = to_json(m);
        // The op must be the very first key. The closing quote is part of the prefix; without it
        // the text of "casino_chat_gone" would also pass for "casino_chat".
        EXPECT_EQ(text.rfind("{\"op\":\"" + std::string(kOps[I]) + "\"", 0), 0u) << text;
      }(),
      ...);
}

TEST(PokerMsg, EveryVariantOpensWithItsOpInDeclarationOrder) {
  // The same 43 is the size of kOps. A new message needs its name at the right place in that table
  // and both numbers raised, or it is not visited here.
  expect_ops_in_order(std::make_index_sequence<43>{});
}

// A 32-byte value of zeros in hex, for the fields the rows fill with {}.
const std::string kMsgZeros(64, '0');

TEST(PokerMsg, SmallMessagesWriteTheirFieldsInOrder) {
  // Only the first and last bytes are set, which shows that bytes are written from index 0 upwards
  // and that 0x01 keeps its leading zero. The 30 bytes between give 60 zeros, so the text has 2 +
  // 60 + 2 = 64 digits.
  Bytes32 commit{};
  commit[0] = 0xab;
  commit[31] = 0x01;
  const std::string commit_hex = "ab" + std::string(60, '0') + "01";
  const std::pair<PokerMsg, std::string> rows[] = {
      {msg::Shuffle{3, 9, commit, 1200},
       R"({"op":"shuffle","table":3,"hand":9,"commit":")" + commit_hex + R"(","ms":1200})"},
      {msg::Seeds{3, 9, {}, {{}, commit}},
       R"({"op":"seeds","table":3,"hand":9,"fingerprint":")" + kMsgZeros + R"(","seeds":[")" + kMsgZeros + R"(",")" +
           commit_hex + R"("]})"},
      {msg::Rabbit{1, 2, "ann", cards("Th 2c 3d 4s Ah"), 3},
       R"({"op":"rabbit","table":1,"hand":2,"by":"ann","board":["Th","2c","3d","4s","Ah"],"had":3})"},
      {msg::Reveal{1, 2, {}, {card("Th"), std::nullopt, card("2c")}},
       R"({"op":"reveal","table":1,"hand":2,"dealer":")" + kMsgZeros + R"(","dealt":["Th",null,"2c"]})"},
      {msg::Reveal{1, 2, {}, {}}, R"({"op":"reveal","table":1,"hand":2,"dealer":")" + kMsgZeros + R"(","dealt":[]})"},
      {msg::Clock{4, 5, 20000, 0}, R"({"op":"clock","table":4,"seat":5,"ms":20000,"bank_ms":0})"},
      {msg::Emote{4, 5, "e:gg"}, R"({"op":"emote","table":4,"seat":5,"emote":"e:gg"})"},
      {msg::Say{4, 5, "a \"quote\", a \\ and\na line\x1f"},
       R"({"op":"say","table":4,"seat":5,"text":"a \"quote\", a \\ and\na line\u001f"})"},
      {msg::CasinoChatGone{17}, R"({"op":"casino_chat_gone","id":17})"},
      {msg::GmCert{}, R"({"op":"gm_cert","signed":null})"},
      {msg::GmCert{requests::SignedGm{"c", "ed25519", "{}", "s"}},
       R"({"op":"gm_cert","signed":{"cert":"c","scheme":"ed25519","payload":"{}","sig":"s"}})"},
      {msg::GameEmote{TableGame::roulette, 7, 2, "e:wow"},
       R"({"op":"game_emote","game":"roulette","table":7,"seat":2,"emote":"e:wow"})"},
      {msg::Announcement{"Staff", "hi"}, R"({"op":"announcement","from":"Staff","text":"hi"})"},
      {msg::TableInvite{"bo", TableRef{TableRef::Game::domino, 4}, "Den"},
       R"({"op":"table_invite","from":"bo","table":{"game":"domino","id":4},"name":"Den"})"},
      {msg::Gifted{"gm", 500, std::nullopt, "well played"},
       R"({"op":"gifted","from":"gm","chips":500,"item":null,"note":"well played"})"},
      {msg::PrizeWon{1, 3, "cy", Prize{2500, "felt_gold", "gm"}},
       R"({"op":"prize_won","table":1,"seat":3,"name":"cy","prize":{"chips":2500,"item":"felt_gold","from":"gm"}})"},
      {msg::Closed{12}, R"({"op":"closed","table":12})"},
      {msg::Daily{}, R"({"op":"daily","chips":null,"streak":0})"},
      {msg::Daily{2500, 3}, R"({"op":"daily","chips":2500,"streak":3})"},
      {msg::Casino{CasinoRes{casino_res::Cheered{"di", false, 0, 42}}},
       R"({"op":"casino","res":{"is":"cheered","from":"di","drink":false,"chips":0,"cheer":42}})"},
      {msg::Cms{CmsRes{cms_res::Players{}}}, R"({"op":"cms","res":{"op":"players","rows":[]}})"},
      {msg::Event{1, 2, GameEvent{event::HandEnded{2, {{0, 150}, {3, 50}}, 0}}},
       R"({"op":"event","table":1,"hand":2,"event":{"event":"hand_ended","number":2,"stacks":[[0,150],[3,50]]}})"},
      {msg::Event{1, 2, GameEvent{event::Acted{4, ActionKind::raise, 600, 400, 1600}}},
       R"({"op":"event","table":1,"hand":2,"event":{"event":"acted","seat":4,"action":{"do":"raise","to":600},"amount":400,"stack":1600}})"},
  };
  for (const auto& [m, want] : rows) {
    SCOPED_TRACE(tag_of(m));
    EXPECT_EQ(to_json(m), want);
  }
}


// The messages that carry one view or list write it whole under its key.
TEST(PokerMsg, MessagesOfViewsWriteTheViewUnderItsKey) {
  // The first six views get one field that differs from its default, so a message that wrote a
  // fresh view instead of the one it was given would fail.
  TableView table;
  table.id = 5;
  TourneyView tourney;
  tourney.id = 6;
  HandHistory hand;
  hand.number = 9;
  PlayerCard card;
  card.seat = 1;
  StaffView staff;
  staff.cms = true;
  BonfireView bonfire;
  bonfire.round = 2;
  // The key varies by message: a snapshot uses "table", history "hand" and a player card "player",
  // while the rest use "view". History and player also write the table number before it.
  const std::pair<PokerMsg, std::string> rows[] = {
      {msg::Snapshot{table}, R"({"op":"snapshot","table":)" + json::to_json(table) + "}"},
      {msg::Tourney{tourney}, R"({"op":"tourney","view":)" + json::to_json(tourney) + "}"},
      {msg::History{4, hand}, R"({"op":"history","table":4,"hand":)" + json::to_json(hand) + "}"},
      {msg::Player{4, card}, R"({"op":"player","table":4,"player":)" + json::to_json(card) + "}"},
      {msg::Staff{staff}, R"({"op":"staff","view":)" + json::to_json(staff) + "}"},
      {msg::Bonfire{bonfire}, R"({"op":"bonfire","view":)" + json::to_json(bonfire) + "}"},
      {msg::Bj{BjView{}}, R"({"op":"bj","view":)" + json::to_json(BjView{}) + "}"},
      {msg::Craps{CrapsView{}}, R"({"op":"craps","view":)" + json::to_json(CrapsView{}) + "}"},
      {msg::Bac{BacView{}}, R"({"op":"bac","view":)" + json::to_json(BacView{}) + "}"},
      {msg::Rl{RlView{}}, R"({"op":"rl","view":)" + json::to_json(RlView{}) + "}"},
      {msg::Dom{DomView{}}, R"({"op":"dom","view":)" + json::to_json(DomView{}) + "}"},
  };
  for (const auto& [m, want] : rows) {
    SCOPED_TRACE(tag_of(m));
    EXPECT_EQ(to_json(m), want);
  }
}

// Lists are checked empty, where they must be written as [], or with a single row. The lobby and
// record messages borrow json::to_json for the profile, and a record without gains writes null.
// Chat lines, the staff log and the Bonfire draw are stored records put into the message with
// their own keys. In the draw the sums agree: a pool of 400 is 200 to the one winner and 200
// rolled over.
TEST(PokerMsg, ListsOfRowsAndStoredRecords) {
  const std::pair<PokerMsg, std::string> rows[] = {
      {msg::Lobby{}, R"({"op":"lobby","tables":[],"me":)" + json::to_json(ProfileView{}) + "}"},
      {msg::Record{}, R"({"op":"record","me":)" + json::to_json(ProfileView{}) + R"(,"gains":null})"},
      {msg::Ratings{}, R"({"op":"ratings","rows":[]})"},
      {msg::Leaderboard{{LeaderRow{"id", "Ann", 5, 1, 0, 0, ""}}},
       R"({"op":"leaderboard","rows":[{"uid":"id","name":"Ann","chips":5,"level":1,"hands":0,"biggest_pot":0,)"
       R"("best_hand":""}]})"},
      {msg::BjTables{{TableRow{1, "B", 10, 100, 0, 0}}},
       R"({"op":"bj_tables","tables":[{"id":1,"name":"B","min_bet":10,"max_bet":100,"people":0,"bots":0}]})"},
      {msg::CrapsTables{}, R"({"op":"craps_tables","tables":[]})"},
      {msg::BacTables{}, R"({"op":"bac_tables","tables":[]})"},
      {msg::RlTables{}, R"({"op":"rl_tables","tables":[]})"},
      {msg::DomTables{{DomRow{2, "D", Kind::pairs, 50, 0, 0, false}}},
       R"({"op":"dom_tables","tables":[{"id":2,"name":"D","kind":"pairs","ante":50,"people":0,"bots":0,)"
       R"("playing":false}]})"},
      {msg::Tourneys{}, R"({"op":"tourneys","list":[]})"},
      {msg::CasinoChat{{stored::ChatLine{3, "id", "Ann", "hi \"all\"", 99}}, false},
       R"({"op":"casino_chat","lines":[{"id":3,"uid":"id","name":"Ann","text":"hi \"all\"","at_ms":99}],)"
       R"("all":false})"},
      {msg::StaffLogAll{{stored::StaffLog{1, "Ann", "lit the Bonfire"}}},
       R"({"op":"staff_log_all","log":[{"at_ms":1,"by":"Ann","what":"lit the Bonfire"}]})"},
      {msg::BonfireLit{stored::BonfireDraw{2, 3, 400, {}, {}, {{"id", "Ann", 7}},
                                           {{records::Tier::grand, "id", "Ann", 200, 7}}, 200}},
       R"({"op":"bonfire_lit","draw":{"round":2,"at_ms":3,"pool":400,"commit":")" + kMsgZeros + R"(","seed":")" +
           kMsgZeros +
           R"(","entries":[{"uid":"id","name":"Ann","embers":7}],)"
           R"("winners":[{"tier":"grand","uid":"id","name":"Ann","chips":200,"embers":7}],"rollover":200}})"},
  };
  // The same loop as above: the op goes into the trace, then the whole text must match.
  for (const auto& [m, want] : rows) {
    SCOPED_TRACE(tag_of(m));
    EXPECT_EQ(to_json(m), want);
  }
}

}  // namespace
}  // namespace msg_wire
}  // namespace qev::poker
