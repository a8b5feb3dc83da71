// What a client sees of the multi-seat casino tables (blackjack, roulette,
// baccarat, craps and domino): a lobby row per table, one viewer's view of a
// table with its seats, stage and clock, the commitment to the next round's
// house seed and the proof of the last round; then their messages
// (namespace msg), each one variant of PokerMsg (poker/msg/poker_msg.hpp).
//
// The rooms build these records for one viewer; the round pieces that one
// game alone has (the blackjack round and seats, roulette chips, baccarat
// and craps bets, the domino hand, its moves and its end) are the games'
// own records, written from the schemas beside them (poker/casino).
// Every record here is written by json::write from its table below.
//
// Thread safety: plain data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poker/card.hpp"
#include "poker/casino/bjtable.hpp"
#include "poker/casino/domino.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/msg/common.hpp"
#include "proto/requests/poker/bets.hpp"

namespace qev::poker {

using casino::BacWinner;  // BacSide on the wire
using records::BjAction;
using records::Kind;
using requests::Bets;
using requests::Chip;
using requests::CrapsBets;
using casino::CrapsLine;  // DecidedBet on the wire

// A seat's proof entry: (seat, the player's seed).
using SeatSeed = std::pair<std::uint8_t, Bytes32>;
using SeatSeeds = json::ListOf<json::PairOf<json::Auto, json::Hex32>>;

// ---- lobby rows

// A blackjack, roulette or baccarat table in the lobby.
struct TableRow {
  std::uint64_t id = 0;
  std::string name{};
  std::uint64_t min_bet = 0;
  std::uint64_t max_bet = 0;
  std::uint64_t people = 0;  // seats held by humans
  std::uint64_t bots = 0;
  bool operator==(const TableRow&) const = default;
  static constexpr auto schema = json::record("TableRow",
      json::field<&TableRow::id>("id"),
      json::field<&TableRow::name>("name"),
      json::field<&TableRow::min_bet>("min_bet"),
      json::field<&TableRow::max_bet>("max_bet"),
      json::field<&TableRow::people>("people"),
      json::field<&TableRow::bots>("bots"));
};

struct CrapsRow {
  std::uint64_t id = 0;
  std::string name{};
  std::uint64_t min_bet = 0;
  std::uint64_t max_bet = 0;
  std::uint64_t people = 0;
  std::uint64_t bots = 0;
  std::optional<std::uint8_t> point{};
  bool operator==(const CrapsRow&) const = default;
  static constexpr auto schema = json::record("CrapsRow",
      json::field<&CrapsRow::id>("id"),
      json::field<&CrapsRow::name>("name"),
      json::field<&CrapsRow::min_bet>("min_bet"),
      json::field<&CrapsRow::max_bet>("max_bet"),
      json::field<&CrapsRow::people>("people"),
      json::field<&CrapsRow::bots>("bots"),
      json::field<&CrapsRow::point>("point"));
};

struct DomRow {
  std::uint64_t id = 0;
  std::string name{};
  Kind kind = Kind::pairs;
  std::uint64_t ante = 0;
  std::uint64_t people = 0;
  std::uint64_t bots = 0;
  bool playing = false;  // a hand is being played
  bool operator==(const DomRow&) const = default;
  static constexpr auto schema = json::record("DomRow",
      json::field<&DomRow::id>("id"),
      json::field<&DomRow::name>("name"),
      json::field<&DomRow::kind>("kind"),
      json::field<&DomRow::ante>("ante"),
      json::field<&DomRow::people>("people"),
      json::field<&DomRow::bots>("bots"),
      json::field<&DomRow::playing>("playing"));
};

// ---- stages

enum class BjStage : std::uint8_t { waiting, betting, playing, settled };
constexpr auto wire_names(BjStage) {
  using enum BjStage;
  return json::names<BjStage>({{waiting, "waiting"}, {betting, "betting"}, {playing, "playing"}, {settled, "settled"}});
}

// The stage of a roulette, baccarat or craps table.
enum class RoundStage : std::uint8_t { waiting, betting, shown };
constexpr auto wire_names(RoundStage) {
  using enum RoundStage;
  return json::names<RoundStage>({{waiting, "waiting"}, {betting, "betting"}, {shown, "shown"}});
}

enum class DomStage : std::uint8_t { waiting, gathering, playing, settled };
constexpr auto wire_names(DomStage) {
  using enum DomStage;
  return json::names<DomStage>(
      {{waiting, "waiting"}, {gathering, "gathering"}, {playing, "playing"}, {settled, "settled"}});
}

// ---- seats: each opens with player, name, bot, level

struct BjSeatView {
  std::string player{};  // the key the room knows the occupant by
  std::string name{};
  bool bot = false;
  std::uint32_t level = 0;
  std::string card_back{};
  std::string frame{};
  std::uint64_t bet = 0;  // the stake for the round
  bool decided = false;   // the bet for the round is placed
  bool operator==(const BjSeatView&) const = default;
  static constexpr auto schema = json::record("BjSeatView",
      json::field<&BjSeatView::player>("player"),
      json::field<&BjSeatView::name>("name"),
      json::field<&BjSeatView::bot>("bot"),
      json::field<&BjSeatView::level>("level"),
      json::field<&BjSeatView::card_back>("card_back"),
      json::field<&BjSeatView::frame>("frame"),
      json::field<&BjSeatView::bet>("bet"),
      json::field<&BjSeatView::decided>("decided"));
};

struct RlSeatView {
  std::string player{};
  std::string name{};
  bool bot = false;
  std::uint32_t level = 0;
  std::string frame{};
  std::vector<Chip> chips{};  // this spin's
  bool ready = false;
  std::vector<Chip> last_chips{};  // the previous spin's
  std::uint64_t paid = 0;          // on the previous spin
  std::string style{};             // the play style; a bot's personality
  bool operator==(const RlSeatView&) const = default;
  static constexpr auto schema = json::record("RlSeatView",
      json::field<&RlSeatView::player>("player"),
      json::field<&RlSeatView::name>("name"),
      json::field<&RlSeatView::bot>("bot"),
      json::field<&RlSeatView::level>("level"),
      json::field<&RlSeatView::frame>("frame"),
      json::field<&RlSeatView::chips>("chips"),
      json::field<&RlSeatView::ready>("ready"),
      json::field<&RlSeatView::last_chips>("last_chips"),
      json::field<&RlSeatView::paid>("paid"),
      json::field<&RlSeatView::style>("style"));
};

struct BacSeatView {
  std::string player{};
  std::string name{};
  bool bot = false;
  std::uint32_t level = 0;
  std::string frame{};
  Bets bets{};  // this coup's
  bool ready = false;
  Bets last_bets{};  // the previous coup's
  std::uint64_t paid = 0;
  std::string style{};
  bool operator==(const BacSeatView&) const = default;
  static constexpr auto schema = json::record("BacSeatView",
      json::field<&BacSeatView::player>("player"),
      json::field<&BacSeatView::name>("name"),
      json::field<&BacSeatView::bot>("bot"),
      json::field<&BacSeatView::level>("level"),
      json::field<&BacSeatView::frame>("frame"),
      json::field<&BacSeatView::bets>("bets"),
      json::field<&BacSeatView::ready>("ready"),
      json::field<&BacSeatView::last_bets>("last_bets"),
      json::field<&BacSeatView::paid>("paid"),
      json::field<&BacSeatView::style>("style"));
};

struct CrapsSeatView {
  std::string player{};
  std::string name{};
  bool bot = false;
  std::uint32_t level = 0;
  std::string frame{};
  CrapsBets bets{};
  bool ready = false;
  std::vector<CrapsLine> decided{};  // the seat's bets the last roll settled
  std::uint64_t paid = 0;
  std::string style{};
  bool operator==(const CrapsSeatView&) const = default;
  static constexpr auto schema = json::record("CrapsSeatView",
      json::field<&CrapsSeatView::player>("player"),
      json::field<&CrapsSeatView::name>("name"),
      json::field<&CrapsSeatView::bot>("bot"),
      json::field<&CrapsSeatView::level>("level"),
      json::field<&CrapsSeatView::frame>("frame"),
      json::field<&CrapsSeatView::bets>("bets"),
      json::field<&CrapsSeatView::ready>("ready"),
      json::field<&CrapsSeatView::decided>("decided"),
      json::field<&CrapsSeatView::paid>("paid"),
      json::field<&CrapsSeatView::style>("style"));
};

struct DomSeatView {
  std::string player{};
  std::string name{};
  bool bot = false;
  std::uint32_t level = 0;
  std::string frame{};
  bool ready = false;
  std::uint64_t escrow = 0;  // chips put up for the hand
  bool operator==(const DomSeatView&) const = default;
  static constexpr auto schema = json::record("DomSeatView",
      json::field<&DomSeatView::player>("player"),
      json::field<&DomSeatView::name>("name"),
      json::field<&DomSeatView::bot>("bot"),
      json::field<&DomSeatView::level>("level"),
      json::field<&DomSeatView::frame>("frame"),
      json::field<&DomSeatView::ready>("ready"),
      json::field<&DomSeatView::escrow>("escrow"));
};

// ---- proofs of the last round: each opens with its number, commit, house
// and the players' seeds

struct BjReveal {
  std::uint64_t round = 0;
  Bytes32 commit{};  // shown before the round
  Bytes32 house{};   // the house seed, now revealed
  std::vector<SeatSeed> seeds{};
  std::vector<std::pair<std::uint8_t, std::uint64_t>> bets{};      // each seat's stake
  std::vector<std::pair<std::uint8_t, BjAction>> actions{};        // every decision in order
  std::vector<Card> dealer{};
  std::vector<casino::bjtable::BjSeat> seats{};
  bool operator==(const BjReveal&) const = default;
  static constexpr auto schema = json::record("BjReveal",
      json::field<&BjReveal::round>("round"),
      json::field<&BjReveal::commit, json::Hex32>("commit"),
      json::field<&BjReveal::house, json::Hex32>("house"),
      json::field<&BjReveal::seeds, SeatSeeds>("seeds"),
      json::field<&BjReveal::bets>("bets"),
      json::field<&BjReveal::actions>("actions"),
      json::field<&BjReveal::dealer>("dealer"),
      json::field<&BjReveal::seats>("seats"));
};

struct RlReveal {
  std::uint64_t spin = 0;
  Bytes32 commit{};
  Bytes32 house{};
  std::vector<SeatSeed> seeds{};
  std::uint8_t number = 0;
  std::uint8_t pocket = 0;  // the wheel's pocket that was drawn, 0 to 36
  bool operator==(const RlReveal&) const = default;
  static constexpr auto schema = json::record("RlReveal",
      json::field<&RlReveal::spin>("spin"),
      json::field<&RlReveal::commit, json::Hex32>("commit"),
      json::field<&RlReveal::house, json::Hex32>("house"),
      json::field<&RlReveal::seeds, SeatSeeds>("seeds"),
      json::field<&RlReveal::number>("number"),
      json::field<&RlReveal::pocket>("pocket"));
};

struct BacReveal {
  std::uint64_t coup = 0;
  Bytes32 commit{};
  Bytes32 house{};
  std::vector<SeatSeed> seeds{};
  std::vector<Card> player{};
  std::vector<Card> banker{};
  BacWinner winner = BacWinner::player;
  bool player_pair = false;
  bool banker_pair = false;
  bool operator==(const BacReveal&) const = default;
  static constexpr auto schema = json::record("BacReveal",
      json::field<&BacReveal::coup>("coup"),
      json::field<&BacReveal::commit, json::Hex32>("commit"),
      json::field<&BacReveal::house, json::Hex32>("house"),
      json::field<&BacReveal::seeds, SeatSeeds>("seeds"),
      json::field<&BacReveal::player>("player"),
      json::field<&BacReveal::banker>("banker"),
      json::field<&BacReveal::winner>("winner"),
      json::field<&BacReveal::player_pair>("player_pair"),
      json::field<&BacReveal::banker_pair>("banker_pair"));
};

struct CrapsReveal {
  std::uint64_t roll = 0;
  Bytes32 commit{};
  Bytes32 house{};
  std::vector<SeatSeed> seeds{};
  std::array<std::uint8_t, 2> dice{};
  std::optional<std::uint8_t> point_before{};
  std::optional<std::uint8_t> point_after{};
  std::optional<std::uint8_t> shooter{};
  bool operator==(const CrapsReveal&) const = default;
  static constexpr auto schema = json::record("CrapsReveal",
      json::field<&CrapsReveal::roll>("roll"),
      json::field<&CrapsReveal::commit, json::Hex32>("commit"),
      json::field<&CrapsReveal::house, json::Hex32>("house"),
      json::field<&CrapsReveal::seeds, SeatSeeds>("seeds"),
      json::field<&CrapsReveal::dice>("dice"),
      json::field<&CrapsReveal::point_before>("point_before"),
      json::field<&CrapsReveal::point_after>("point_after"),
      json::field<&CrapsReveal::shooter>("shooter"));
};

struct DomReveal {
  std::uint64_t round = 0;
  Bytes32 commit{};
  Bytes32 house{};
  std::vector<SeatSeed> seeds{};
  Kind kind = Kind::pairs;
  std::vector<std::uint8_t> seats{};  // dealt in
  std::vector<std::pair<std::uint8_t, casino::domino::DomMove>> moves{};
  casino::domino::DomOver over{};  // null while Playing
  bool operator==(const DomReveal&) const = default;
  static constexpr auto schema = json::record("DomReveal",
      json::field<&DomReveal::round>("round"),
      json::field<&DomReveal::commit, json::Hex32>("commit"),
      json::field<&DomReveal::house, json::Hex32>("house"),
      json::field<&DomReveal::seeds, SeatSeeds>("seeds"),
      json::field<&DomReveal::kind>("kind"),
      json::field<&DomReveal::seats>("seats"),
      json::field<&DomReveal::moves>("moves"),
      json::field<&DomReveal::over>("over"));
};

// ---- other records

// One past coup of a baccarat table.
struct BacCoupLine {
  BacWinner winner = BacWinner::player;
  bool player_pair = false;
  bool banker_pair = false;
  bool natural = false;
  std::uint8_t total = 0;  // the higher of the two hands' totals
  bool operator==(const BacCoupLine&) const = default;
  static constexpr auto schema = json::record("BacCoupLine",
      json::field<&BacCoupLine::winner>("winner"),
      json::field<&BacCoupLine::player_pair>("player_pair"),
      json::field<&BacCoupLine::banker_pair>("banker_pair"),
      json::field<&BacCoupLine::natural>("natural"),
      json::field<&BacCoupLine::total>("total"));
};

// The end of a domino hand.
struct DomResult {
  std::string how{};
  std::vector<std::uint8_t> winners{};  // seats
  std::uint64_t pot = 0;
  std::uint64_t rake = 0;
  std::uint64_t bonus_pct = 0;
  std::uint32_t mult = 1;  // the final stake multiplier
  std::vector<std::pair<std::uint8_t, std::uint64_t>> paid{};
  bool operator==(const DomResult&) const = default;
  static constexpr auto schema = json::record("DomResult",
      json::field<&DomResult::how>("how"),
      json::field<&DomResult::winners>("winners"),
      json::field<&DomResult::pot>("pot"),
      json::field<&DomResult::rake>("rake"),
      json::field<&DomResult::bonus_pct>("bonus_pct"),
      json::field<&DomResult::mult>("mult"),
      json::field<&DomResult::paid>("paid"));
};

// ---- views: id, name, the bet range (domino: kind and ante), seats, stage,
// ms_left, the round's number, commit ... my_seat

struct BjView {
  std::uint64_t id = 0;
  std::string name{};
  std::uint64_t min_bet = 0;
  std::uint64_t max_bet = 0;
  std::vector<std::optional<BjSeatView>> seats{};  // seat order; none for an empty seat
  BjStage stage = BjStage::waiting;
  std::uint64_t ms_left = 0;
  std::uint64_t round_no = 0;
  Bytes32 commit{};  // to the house seed of the round to come
  std::optional<casino::bjtable::View> round{};  // the round being played
  std::optional<BjReveal> last{};
  std::optional<std::uint8_t> my_seat{};
  bool operator==(const BjView&) const = default;
  static constexpr auto schema = json::record("BjView",
      json::field<&BjView::id>("id"),
      json::field<&BjView::name>("name"),
      json::field<&BjView::min_bet>("min_bet"),
      json::field<&BjView::max_bet>("max_bet"),
      json::field<&BjView::seats>("seats"),
      json::field<&BjView::stage>("stage"),
      json::field<&BjView::ms_left>("ms_left"),
      json::field<&BjView::round_no>("round_no"),
      json::field<&BjView::commit, json::Hex32>("commit"),
      json::field<&BjView::round>("round"),
      json::field<&BjView::last>("last"),
      json::field<&BjView::my_seat>("my_seat"));
};

struct RlView {
  std::uint64_t id = 0;
  std::string name{};
  std::uint64_t min_bet = 0;
  std::uint64_t max_bet = 0;
  std::vector<std::optional<RlSeatView>> seats{};
  RoundStage stage = RoundStage::waiting;
  std::uint64_t ms_left = 0;
  std::uint64_t spin_no = 0;
  Bytes32 commit{};
  std::optional<RlReveal> last{};
  std::vector<std::uint8_t> history{};  // the last 60 winning numbers, oldest first
  std::optional<std::uint8_t> my_seat{};
  bool operator==(const RlView&) const = default;
  static constexpr auto schema = json::record("RlView",
      json::field<&RlView::id>("id"),
      json::field<&RlView::name>("name"),
      json::field<&RlView::min_bet>("min_bet"),
      json::field<&RlView::max_bet>("max_bet"),
      json::field<&RlView::seats>("seats"),
      json::field<&RlView::stage>("stage"),
      json::field<&RlView::ms_left>("ms_left"),
      json::field<&RlView::spin_no>("spin_no"),
      json::field<&RlView::commit, json::Hex32>("commit"),
      json::field<&RlView::last>("last"),
      json::field<&RlView::history>("history"),
      json::field<&RlView::my_seat>("my_seat"));
};

struct BacView {
  std::uint64_t id = 0;
  std::string name{};
  std::uint64_t min_bet = 0;
  std::uint64_t max_bet = 0;
  std::vector<std::optional<BacSeatView>> seats{};
  RoundStage stage = RoundStage::waiting;
  std::uint64_t ms_left = 0;
  std::uint64_t coup_no = 0;
  Bytes32 commit{};
  std::optional<BacReveal> last{};
  std::vector<BacCoupLine> history{};  // the last 72 coups, oldest first
  std::optional<std::uint8_t> my_seat{};
  bool operator==(const BacView&) const = default;
  static constexpr auto schema = json::record("BacView",
      json::field<&BacView::id>("id"),
      json::field<&BacView::name>("name"),
      json::field<&BacView::min_bet>("min_bet"),
      json::field<&BacView::max_bet>("max_bet"),
      json::field<&BacView::seats>("seats"),
      json::field<&BacView::stage>("stage"),
      json::field<&BacView::ms_left>("ms_left"),
      json::field<&BacView::coup_no>("coup_no"),
      json::field<&BacView::commit, json::Hex32>("commit"),
      json::field<&BacView::last>("last"),
      json::field<&BacView::history>("history"),
      json::field<&BacView::my_seat>("my_seat"));
};

struct CrapsView {
  std::uint64_t id = 0;
  std::string name{};
  std::uint64_t min_bet = 0;
  std::uint64_t max_bet = 0;
  std::vector<std::optional<CrapsSeatView>> seats{};
  RoundStage stage = RoundStage::waiting;
  std::uint64_t ms_left = 0;
  std::uint64_t roll_no = 0;
  Bytes32 commit{};
  std::optional<std::uint8_t> point{};
  std::uint32_t streak = 0;  // the shooter's
  std::optional<std::uint8_t> shooter{};
  std::optional<CrapsReveal> last{};
  std::optional<std::uint8_t> my_seat{};
  // The viewer's line bets left on the layout when the viewer left a seat
  // while a point was on; every other amount 0.
  CrapsBets left{};
  bool operator==(const CrapsView&) const = default;
  static constexpr auto schema = json::record("CrapsView",
      json::field<&CrapsView::id>("id"),
      json::field<&CrapsView::name>("name"),
      json::field<&CrapsView::min_bet>("min_bet"),
      json::field<&CrapsView::max_bet>("max_bet"),
      json::field<&CrapsView::seats>("seats"),
      json::field<&CrapsView::stage>("stage"),
      json::field<&CrapsView::ms_left>("ms_left"),
      json::field<&CrapsView::roll_no>("roll_no"),
      json::field<&CrapsView::commit, json::Hex32>("commit"),
      json::field<&CrapsView::point>("point"),
      json::field<&CrapsView::streak>("streak"),
      json::field<&CrapsView::shooter>("shooter"),
      json::field<&CrapsView::last>("last"),
      json::field<&CrapsView::my_seat>("my_seat"),
      json::field<&CrapsView::left>("left"));
};

struct DomView {
  std::uint64_t id = 0;
  std::string name{};
  Kind kind = Kind::pairs;
  std::uint64_t ante = 0;
  std::vector<std::optional<DomSeatView>> seats{};
  DomStage stage = DomStage::waiting;
  std::uint64_t ms_left = 0;
  std::uint64_t round_no = 0;
  Bytes32 commit{};
  std::optional<casino::domino::DomHandView> hand{};  // as the viewer may see it
  std::optional<DomReveal> last{};
  std::optional<DomResult> result{};  // of the hand just ended
  std::optional<std::uint8_t> my_seat{};
  std::uint32_t cap = 8;  // the highest multiplier the stake may reach
  bool operator==(const DomView&) const = default;
  static constexpr auto schema = json::record("DomView",
      json::field<&DomView::id>("id"),
      json::field<&DomView::name>("name"),
      json::field<&DomView::kind>("kind"),
      json::field<&DomView::ante>("ante"),
      json::field<&DomView::seats>("seats"),
      json::field<&DomView::stage>("stage"),
      json::field<&DomView::ms_left>("ms_left"),
      json::field<&DomView::round_no>("round_no"),
      json::field<&DomView::commit, json::Hex32>("commit"),
      json::field<&DomView::hand>("hand"),
      json::field<&DomView::last>("last"),
      json::field<&DomView::result>("result"),
      json::field<&DomView::my_seat>("my_seat"),
      json::field<&DomView::cap>("cap"));
};

// The messages of the casino tables.
namespace msg {

struct BjTables {
  std::vector<TableRow> tables{};
  bool operator==(const BjTables&) const = default;
  static constexpr auto schema = json::struct_variant("bj_tables", json::field<&BjTables::tables>("tables"));
};
struct Bj {
  BjView view{};
  bool operator==(const Bj&) const = default;
  static constexpr auto schema = json::struct_variant("bj", json::field<&Bj::view>("view"));
};
struct CrapsTables {
  std::vector<CrapsRow> tables{};
  bool operator==(const CrapsTables&) const = default;
  static constexpr auto schema = json::struct_variant("craps_tables", json::field<&CrapsTables::tables>("tables"));
};
struct Craps {
  CrapsView view{};
  bool operator==(const Craps&) const = default;
  static constexpr auto schema = json::struct_variant("craps", json::field<&Craps::view>("view"));
};
struct BacTables {
  std::vector<TableRow> tables{};
  bool operator==(const BacTables&) const = default;
  static constexpr auto schema = json::struct_variant("bac_tables", json::field<&BacTables::tables>("tables"));
};
struct Bac {
  BacView view{};
  bool operator==(const Bac&) const = default;
  static constexpr auto schema = json::struct_variant("bac", json::field<&Bac::view>("view"));
};
struct RlTables {
  std::vector<TableRow> tables{};
  bool operator==(const RlTables&) const = default;
  static constexpr auto schema = json::struct_variant("rl_tables", json::field<&RlTables::tables>("tables"));
};
struct Rl {
  RlView view{};
  bool operator==(const Rl&) const = default;
  static constexpr auto schema = json::struct_variant("rl", json::field<&Rl::view>("view"));
};
struct DomTables {
  std::vector<DomRow> tables{};
  bool operator==(const DomTables&) const = default;
  static constexpr auto schema = json::struct_variant("dom_tables", json::field<&DomTables::tables>("tables"));
};
struct Dom {
  DomView view{};
  bool operator==(const Dom&) const = default;
  static constexpr auto schema = json::struct_variant("dom", json::field<&Dom::view>("view"));
};

// An emote from a seat of a casino table, to the names seated there.
struct GameEmote {
  TableGame game = TableGame::blackjack;
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  std::string emote{};
  bool operator==(const GameEmote&) const = default;
  static constexpr auto schema = json::struct_variant("game_emote",
      json::field<&GameEmote::game>("game"),
      json::field<&GameEmote::table>("table"),
      json::field<&GameEmote::seat>("seat"),
      json::field<&GameEmote::emote>("emote"));
};

}  // namespace msg
}  // namespace qev::poker
