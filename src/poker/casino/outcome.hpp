// Outcome: the result of one finished casino round, one variant per game, in
// the fixed order the stored and sent forms use. Each game builds its own
// variant and fills it with what a player needs to replay the round from its
// seeds: the cards, dice, stops, cells and draws as they came, and the chips
// that each part paid. The records nested in the variants are declared here
// too, next to the variant that carries them, so that a game's header and
// the booking code share one definition.
//
// On the wire (a round's reveal, a table's view) an Outcome is an object
// tagged by "game", then the fields of the game's record in the order of its
// table; the nested records are written the same way, most from the `schema`
// beside them, the rest by the write_json functions declared below, all
// defined in outcome_json.cpp. Fields said to be left out are left out when
// empty, zero, false or their usual value; other absent values are null.
//
// Plain values; copy freely. Nothing here draws or computes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "poker/card.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/bets.hpp"

namespace qev::poker::casino {

using records::CasinoGame;
using records::Feature;
using records::Risk;
using requests::Bets;
using requests::Chip;
using requests::CrapsBets;

// The 15 cells of a 5 x 3 reel window, cell index = reel * 3 + row.
using Grid15 = std::array<std::uint8_t, 15>;

// A 5 x 3 window on the wire: five arrays, one per reel from the left, of
// the reel's three cells from the top. Also the values of a remastered step.
struct ReelGrid {
  template <class W, class T>
  static void write(W& w, const std::array<T, 15>& cells) {
    w.begin_array();
    for (std::size_t reel = 0; reel < 5; ++reel) {
      w.begin_array();
      for (std::size_t row = 0; row < 3; ++row) w.integer(cells[reel * 3 + row]);
      w.end_array();
    }
    w.end_array();
  }
};

// ---- the twenty-line slot ----

struct SlotWin {
  std::uint8_t line = 0;    // 0..19
  std::uint8_t symbol = 0;  // the paying symbol; 8 for a line of wilds alone
  std::uint8_t count = 0;   // 3, 4 or 5
  std::uint64_t pay = 0;    // chips
  bool operator==(const SlotWin&) const = default;
  static constexpr auto schema = json::record("SlotWin",
      json::field<&SlotWin::line>("line"),
      json::field<&SlotWin::symbol>("symbol"),
      json::field<&SlotWin::count>("count"),
      json::field<&SlotWin::pay>("pay"));
};

struct SlotSpin {
  std::array<std::uint8_t, 5> stops{};
  std::vector<SlotWin> wins{};  // in line order
  std::uint8_t stars = 0;
  std::uint64_t star_pay = 0;
  std::uint8_t free_spins = 0;  // free spins this spin gave: 0, 10, 18 or 25
  bool free = false;
  std::uint64_t pay = 0;   // star_pay plus every line's pay
  bool wild_reel = false;  // reel 3 was wild for this spin
  bool operator==(const SlotSpin&) const = default;
  static constexpr auto schema = json::record("SlotSpin",
      json::field<&SlotSpin::stops>("stops"),
      json::field<&SlotSpin::wins>("wins"),
      json::field<&SlotSpin::stars>("stars"),
      json::field<&SlotSpin::star_pay>("star_pay"),
      json::field<&SlotSpin::free_spins>("free_spins"),
      json::field<&SlotSpin::free>("free"),
      json::field<&SlotSpin::pay>("pay"),
      json::field<&SlotSpin::wild_reel>("wild_reel", json::omit_default));
};

// ---- blackjack ----

enum class HandResult : std::uint8_t { blackjack, win, push, lose, bust };
constexpr auto wire_names(HandResult) {
  using enum HandResult;
  return json::names<HandResult>({{blackjack, "blackjack"}, {win, "win"}, {push, "push"}, {lose, "lose"}, {bust, "bust"}});
}

struct BjHand {
  std::vector<Card> cards{};  // in the order received
  std::uint64_t bet = 0;
  bool doubled = false;
  bool from_split = false;
  bool split_aces = false;
  bool done = false;
  std::optional<HandResult> result{};  // none until the round is settled
  std::uint64_t paid = 0;              // returned at settlement, stake included
  bool operator==(const BjHand&) const = default;
  static constexpr auto schema = json::record("BjHand",
      json::field<&BjHand::cards>("cards"),
      json::field<&BjHand::bet>("bet"),
      json::field<&BjHand::doubled>("doubled"),
      json::field<&BjHand::from_split>("from_split"),
      json::field<&BjHand::split_aces>("split_aces"),
      json::field<&BjHand::done>("done"),
      json::field<&BjHand::result>("result"),
      json::field<&BjHand::paid>("paid"));
};

// ---- baccarat ----

enum class BacWinner : std::uint8_t { player, banker, tie };
constexpr auto wire_names(BacWinner) {
  using enum BacWinner;
  return json::names<BacWinner>({{player, "player"}, {banker, "banker"}, {tie, "tie"}});
}

// ---- craps ----

struct CrapsLine {
  std::string bet{};  // "Pass line", "Odds", "Place 6", "Hard 10", ...
  std::uint64_t stake = 0;
  bool won = false;
  // Chips handed back for this line: stake and win for a bet that comes
  // down, the win alone for a place or hardway bet that stays up.
  std::uint64_t returned = 0;
  bool operator==(const CrapsLine&) const = default;
  static constexpr auto schema = json::record("CrapsLine",
      json::field<&CrapsLine::bet>("bet"),
      json::field<&CrapsLine::stake>("stake"),
      json::field<&CrapsLine::won>("won"),
      json::field<&CrapsLine::returned>("returned"));
};

// ---- the classic reel machines, Reel Row and the remastered machines ----

// One paid symbol of a window under the 243-ways rule.
struct LineWin {
  std::uint8_t symbol = 0;  // 0..5
  std::uint8_t count = 0;   // adjacent reels from reel 0: 3..5
  std::uint32_t ways = 0;   // cell combinations making the run (multipliers aside)
  std::uint64_t pay = 0;    // chips
  bool operator==(const LineWin&) const = default;
  static constexpr auto schema = json::record("LineWin",
      json::field<&LineWin::symbol>("symbol"),
      json::field<&LineWin::count>("count"),
      json::field<&LineWin::ways>("ways"),
      json::field<&LineWin::pay>("pay"));
};

// One turned tile of a pick board, in the order turned.
struct PickTile {
  enum class Kind : std::uint8_t { chips, gold, life, saved, busted };
  Kind kind = Kind::chips;
  std::uint64_t prize = 0;  // chips and gold tiles only
  bool operator==(const PickTile&) const = default;
};
// Tagged by "is": {"is":"chips","chips":n}, {"is":"gold","chips":n}, or the
// tag alone for "life", "saved" and "busted".
void write_json(json::Writer& w, const PickTile& tile);

struct WheelBonus {
  std::uint8_t slice = 0;               // 0..19
  std::optional<std::uint8_t> inner{};  // 0..7, only after slice 18
  std::uint64_t won = 0;
  bool operator==(const WheelBonus&) const = default;
  static constexpr auto schema = json::struct_variant("wheel",
      json::field<&WheelBonus::slice>("slice"),
      json::field<&WheelBonus::inner>("inner"),
      json::field<&WheelBonus::won>("won"));
};

struct PickBonus {
  std::vector<PickTile> picks{};
  bool finale = false;  // all eleven tiles that are not traps were found
  std::uint64_t won = 0;
  bool operator==(const PickBonus&) const = default;
  static constexpr auto schema = json::struct_variant("pick",
      json::field<&PickBonus::picks>("picks"),
      json::field<&PickBonus::finale>("finale"),
      json::field<&PickBonus::won>("won"));
};

using ReelBonus = std::variant<WheelBonus, PickBonus>;
// Tagged by "kind": "wheel" or "pick".
void write_json(json::Writer& w, const ReelBonus& bonus);

// The records of the twelve Reel Row bonus games, one per machine.
namespace rowgame {

// A step of the ladder.
struct Rung {
  bool cleared = false;     // else burned
  std::uint64_t prize = 0;  // cleared only
  bool life_found = false;  // cleared only
  bool saved = false;       // burned only: a life was spent
  bool operator==(const Rung&) const = default;
};

enum class DoorTile : std::uint8_t { prize, life, danger };

// One level of the dive or the tomb.
struct Door {
  DoorTile met = DoorTile::prize;
  std::uint64_t prize = 0;  // met a prize tile
  bool saved = false;       // met danger with a life to spend
  std::array<DoorTile, 2> others{};
  bool operator==(const Door&) const = default;
};

// A step of the claw.
struct Grab {
  bool extra = false;     // an extra grab, no prize
  std::uint8_t band = 0;  // prize bands 0..5
  std::uint64_t prize = 0;
  bool operator==(const Grab&) const = default;
};

// A step of the drop.
struct Ball {
  std::uint16_t path = 0;  // bit i: the i-th draw
  std::uint8_t bin = 0;    // 0..10
  std::uint64_t prize = 0;
  bool operator==(const Ball&) const = default;
  static constexpr auto schema = json::record("Ball",
      json::field<&Ball::path>("path"),
      json::field<&Ball::bin>("bin"),
      json::field<&Ball::prize>("chips"));
};

// A step of the fishing.
struct Cast {
  enum class Kind : std::uint8_t { catch_, life, crack };
  Kind kind = Kind::catch_;
  std::uint8_t band = 0;  // catches: 0..5
  std::uint64_t prize = 0;
  bool saved = false;  // cracks: a life was spent
  bool operator==(const Cast&) const = default;
};

// A step of the potion.
struct Jar {
  std::uint8_t colour = 0;  // 0..2
  std::uint8_t herb = 0;    // band 0..4
  std::uint64_t prize = 0;
  bool operator==(const Jar&) const = default;
  static constexpr auto schema = json::record("Jar",
      json::field<&Jar::colour>("colour"),
      json::field<&Jar::herb>("herb"),
      json::field<&Jar::prize>("chips"));
};

// A step of the cups.
struct Cup {
  bool poured = false;      // else spilled
  std::uint64_t prize = 0;  // poured only
  std::uint8_t side = 0;    // spilled only: 0 or 1
  bool saved = false;       // spilled only
  bool operator==(const Cup&) const = default;
};

struct TowerTier {
  bool cleared = false;          // else toppled
  std::uint64_t multiplier = 0;  // cleared: the multiplier reached, hundredths
  bool life_found = false;
  bool saved = false;  // toppled only
  bool operator==(const TowerTier&) const = default;
};

struct Ladder {
  std::vector<Rung> rungs{};
  bool top = false;
  std::uint64_t won = 0;
  bool operator==(const Ladder&) const = default;
  static constexpr auto schema = json::struct_variant("ladder",
      json::field<&Ladder::rungs>("rungs"),
      json::field<&Ladder::top>("top"));
};
struct Dive {
  std::vector<Door> depths{};
  bool chest = false;
  std::uint64_t won = 0;
  bool operator==(const Dive&) const = default;
  static constexpr auto schema = json::struct_variant("dive",
      json::field<&Dive::depths>("depths"),
      json::field<&Dive::chest>("chest"));
};
struct Cargo {
  std::uint64_t x100 = 0;
  std::uint64_t won = 0;
  bool operator==(const Cargo&) const = default;
  static constexpr auto schema = json::struct_variant("cargo",
      json::field<&Cargo::x100>("x100"));
};
struct Claw {
  std::vector<Grab> grabs{};
  std::uint64_t won = 0;
  bool operator==(const Claw&) const = default;
  static constexpr auto schema = json::struct_variant("claw",
      json::field<&Claw::grabs>("grabs"));
};
struct Mine {
  std::vector<PickTile> picks{};
  bool finale = false;
  std::uint64_t won = 0;
  bool operator==(const Mine&) const = default;
  static constexpr auto schema = json::struct_variant("mine",
      json::field<&Mine::picks>("picks"),
      json::field<&Mine::finale>("finale"));
};
struct Drop {
  std::vector<Ball> balls{};
  std::uint64_t won = 0;
  bool operator==(const Drop&) const = default;
  static constexpr auto schema = json::struct_variant("drop",
      json::field<&Drop::balls>("balls"));
};
struct Tomb {
  std::vector<Door> chambers{};
  bool mask = false;
  std::uint64_t won = 0;
  bool operator==(const Tomb&) const = default;
  static constexpr auto schema = json::struct_variant("tomb",
      json::field<&Tomb::chambers>("chambers"),
      json::field<&Tomb::mask>("mask"));
};
struct Fishing {
  std::vector<Cast> casts{};
  std::uint64_t won = 0;
  bool operator==(const Fishing&) const = default;
  static constexpr auto schema = json::struct_variant("fishing",
      json::field<&Fishing::casts>("casts"));
};
struct Potion {
  std::vector<Jar> jars{};
  std::uint64_t won = 0;
  bool operator==(const Potion&) const = default;
  static constexpr auto schema = json::struct_variant("potion",
      json::field<&Potion::jars>("jars"));
};
struct Match {
  std::vector<std::uint8_t> opened{};  // 0..3 treasures, 4 the egg
  std::uint8_t treasure = 0;           // the kind opened a third time
  bool egg = false;
  std::uint64_t won = 0;
  bool operator==(const Match&) const = default;
  static constexpr auto schema = json::struct_variant("match",
      json::field<&Match::opened>("opened"),
      json::field<&Match::treasure>("treasure"),
      json::field<&Match::egg>("egg"));
};
struct Cups {
  std::vector<Cup> rounds{};
  bool finale = false;
  std::uint64_t won = 0;
  bool operator==(const Cups&) const = default;
  static constexpr auto schema = json::struct_variant("cups",
      json::field<&Cups::rounds>("rounds"),
      json::field<&Cups::finale>("finale"));
};
struct Tower {
  std::vector<TowerTier> tiers{};
  std::uint64_t tower = 0;  // the final multiplier, hundredths of the stake
  std::uint64_t won = 0;
  bool operator==(const Tower&) const = default;
  static constexpr auto schema = json::struct_variant("tower",
      json::field<&Tower::tiers>("tiers"),
      json::field<&Tower::tower>("tower"));
};

}  // namespace rowgame

// In machine order: the game of machine m is alternative m.
using RowGame =
    std::variant<rowgame::Ladder, rowgame::Dive, rowgame::Cargo, rowgame::Claw, rowgame::Mine, rowgame::Drop,
                 rowgame::Tomb, rowgame::Fishing, rowgame::Potion, rowgame::Match, rowgame::Cups, rowgame::Tower>;

namespace rowgame {
// The steps of the bonus games on the wire. A rung is tagged by "is":
// "cleared" {chips, milk: the life found} or "hot" {saved}.
void write_json(json::Writer& w, const Rung& rung);
// A level of the dive or the tomb: {"found": the tile met, "others": the
// other two tiles by number (0 prize, 1 life, 2 danger)}. The tile met is
// written as a find: a prize (kind 0, the level's chips), "extra" for a
// life, or "danger" {saved}.
void write_json(json::Writer& w, const Door& door);
// A find, tagged by "is": "prize" {kind: the band, chips} or "extra".
void write_json(json::Writer& w, const Grab& grab);
// A find: "prize" {kind: the band, chips}, "extra" for a life, or
// "danger" {saved} for a crack.
void write_json(json::Writer& w, const Cast& cast);
// Tagged by "is": "found" {chips} for a poured cup, "missed" {saved, other:
// the side} for a spill.
void write_json(json::Writer& w, const Cup& cup);
// Tagged by "is": "poured" {tower: the multiplier reached, encore: the
// life found} or "toppled" {saved}.
void write_json(json::Writer& w, const TowerTier& tier);
// Tagged by "game": the game's name, then its steps.
void write_json(json::Writer& w, const RowGame& game);
}  // namespace rowgame

// The chips a bonus game won (before `times`).
std::uint64_t row_game_won(const RowGame& game);

struct RowBonus {
  RowGame game{};
  std::uint64_t won = 0;    // the game's chips
  std::uint64_t times = 1;  // 1, or 3 for super and a lucky mystery
  std::uint64_t top = 0;    // the top prize this bonus won, 0 when the roll missed
  bool operator==(const RowBonus&) const = default;
  static constexpr auto schema = json::record("RowBonus",
      json::field<&RowBonus::game>("game"),
      json::field<&RowBonus::won>("won"),
      json::field<&RowBonus::times>("times"),
      json::field<&RowBonus::top>("top", json::omit_default));
};

struct RemasterStep {
  Grid15 grid{};
  std::array<std::uint32_t, 15> vals{};
  std::optional<Grid15> landed{};                             // before wilds expanded on the grid
  std::array<std::uint8_t, 5> reel_x{};                       // 0 counts as x1
  std::vector<std::pair<std::uint8_t, std::uint8_t>> held{};  // (reel, row) carried over
  std::vector<LineWin> wins{};
  bool operator==(const RemasterStep&) const = default;
  static constexpr auto schema = json::record("RemasterStep",
      json::field<&RemasterStep::grid, ReelGrid>("grid"),
      json::field<&RemasterStep::vals, ReelGrid>("vals", json::omit_default),
      json::field<&RemasterStep::landed, ReelGrid>("landed", json::omit_default),
      json::field<&RemasterStep::reel_x>("reel_x", json::omit_default),
      json::field<&RemasterStep::held>("held", json::omit_default),
      json::field<&RemasterStep::wins>("wins"));
};

struct HoldCoin {
  std::uint32_t x100 = 0;  // hundredths of the bet
  std::uint8_t reel = 0;
  std::uint8_t row = 0;
  std::uint8_t kind = 0;  // 0 coin or collector, 1 booster, 2 super collector
  bool collect = false;
  bool operator==(const HoldCoin&) const = default;
  static constexpr auto schema = json::record("HoldCoin",
      json::field<&HoldCoin::reel>("reel"),
      json::field<&HoldCoin::row>("row"),
      json::field<&HoldCoin::x100>("x100"),
      json::field<&HoldCoin::collect>("collect", json::omit_default),
      json::field<&HoldCoin::kind>("kind", json::omit_default));
};

struct HoldRound {
  std::vector<HoldCoin> start{};
  std::vector<std::vector<HoldCoin>> respins{};  // one per respin, empty when nothing landed
  bool grand = false;                            // all 15 cells taken
  std::uint64_t won = 0;
  std::uint64_t grand_won = 0;
  std::vector<std::vector<std::uint32_t>> values{};  // building round: running values per respin
  bool operator==(const HoldRound&) const = default;
  static constexpr auto schema = json::record("HoldRound",
      json::field<&HoldRound::start>("start"),
      json::field<&HoldRound::respins>("respins"),
      json::field<&HoldRound::grand>("grand"),
      json::field<&HoldRound::won>("won"),
      json::field<&HoldRound::grand_won>("grand_won", json::omit_default),
      json::field<&HoldRound::values>("values", json::omit_default));
};

struct FreeSpin {
  std::uint64_t ways_won = 0;
  std::uint64_t paid = 0;
  std::uint32_t bombs = 0;  // bomb multiples this spin added
  std::uint32_t mult = 0;   // the building multiplier after this spin
  std::uint16_t first = 0;  // index in `steps` of its first grid
  std::uint16_t n = 0;      // its grids
  std::uint8_t more = 0;    // free spins won back: 0 or 5
  bool operator==(const FreeSpin&) const = default;
  static constexpr auto schema = json::record("FreeSpin",
      json::field<&FreeSpin::first>("first"),
      json::field<&FreeSpin::n>("n"),
      json::field<&FreeSpin::ways_won>("ways_won"),
      json::field<&FreeSpin::bombs>("bombs"),
      json::field<&FreeSpin::mult>("mult"),
      json::field<&FreeSpin::paid>("paid"),
      json::field<&FreeSpin::more>("more"));
};

// ---- Rodiz Uzuroz ----

enum class JackpotTier : std::uint8_t { mini, minor, major, grand };
constexpr auto wire_names(JackpotTier) {
  using enum JackpotTier;
  return json::names<JackpotTier>({{mini, "mini"}, {minor, "minor"}, {major, "major"}, {grand, "grand"}});
}

struct Fireball {
  std::uint8_t cell = 0;
  std::variant<std::uint64_t, JackpotTier> prize{};  // times the bet, or a jackpot
  bool operator==(const Fireball&) const = default;
};
// A pair: the cell, then what the fire holds tagged by "is":
// {"is":"jackpot","which":"grand"} or {"is":"prize","x":n}.
void write_json(json::Writer& w, const Fireball& fire);

struct DragonWin {
  std::uint8_t symbol = 0;
  std::uint8_t count = 0;
  std::uint32_t ways = 0;
  std::uint64_t points = 0;  // ways x the symbol's pay; not chips
  bool operator==(const DragonWin&) const = default;
  static constexpr auto schema = json::record("DragonWin",
      json::field<&DragonWin::symbol>("symbol"),
      json::field<&DragonWin::count>("count"),
      json::field<&DragonWin::ways>("ways"),
      json::field<&DragonWin::points>("points"));
};

struct EmberRespins {
  std::vector<std::vector<Fireball>> spins{};  // what landed in each respin
  std::vector<Fireball> board{};               // sorted by cell
  bool full = false;
  std::uint64_t x = 0;                    // after the full-board bonus and the factor
  std::array<std::uint64_t, 4> pooled{};  // shares won: Mini, Minor, Major, Grand
  std::uint64_t paid = 0;
  bool operator==(const EmberRespins&) const = default;
  static constexpr auto schema = json::record("EmberRespins",
      json::field<&EmberRespins::spins>("spins"),
      json::field<&EmberRespins::board>("board"),
      json::field<&EmberRespins::full>("full"),
      json::field<&EmberRespins::x>("x"),
      json::field<&EmberRespins::pooled>("pooled"),
      json::field<&EmberRespins::paid>("paid"));
};

// ---- the variants ----

namespace outcome {

struct Slots {
  std::uint64_t line_bet = 0;
  std::vector<SlotSpin> spins{};  // the paid spin, then the free spins; empty for all in
  std::uint64_t jackpot_pool = 0;
  std::uint64_t jackpot_won = 0;
  std::uint64_t paid = 0;
  std::optional<Feature> feature{};  // the bought feature; none for a plain spin
  std::optional<std::uint64_t> cost{};
  std::uint64_t free_x = 3;
  bool lucky = false;
  bool operator==(const Slots&) const = default;
  static constexpr auto schema = json::struct_variant("slots",
      json::field<&Slots::line_bet>("line_bet"),
      json::field<&Slots::spins>("spins"),
      json::field<&Slots::jackpot_pool>("jackpot_pool"),
      json::field<&Slots::jackpot_won>("jackpot_won"),
      json::field<&Slots::paid>("paid"),
      json::field<&Slots::feature>("feature", json::omit_default),
      json::field<&Slots::cost>("cost", json::omit_default),
      json::field<&Slots::free_x>("free_x", json::omit_initial),
      json::field<&Slots::lucky>("lucky", json::omit_default));
};

struct Blackjack {
  std::uint64_t base = 0;
  std::vector<Card> dealer{};
  std::vector<BjHand> hands{};
  std::uint64_t insurance = 0;
  bool dealer_blackjack = false;
  std::vector<records::BjAction> actions{};
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  bool operator==(const Blackjack&) const = default;
  static constexpr auto schema = json::struct_variant("blackjack",
      json::field<&Blackjack::base>("base"),
      json::field<&Blackjack::dealer>("dealer"),
      json::field<&Blackjack::hands>("hands"),
      json::field<&Blackjack::insurance>("insurance"),
      json::field<&Blackjack::dealer_blackjack>("dealer_blackjack"),
      json::field<&Blackjack::actions>("actions"),
      json::field<&Blackjack::wagered>("wagered"),
      json::field<&Blackjack::paid>("paid"));
};

struct Roulette {
  std::uint8_t number = 0;
  std::uint8_t pocket = 0;
  std::vector<Chip> chips{};
  std::vector<std::uint64_t> returns{};
  std::uint64_t paid = 0;
  bool operator==(const Roulette&) const = default;
  static constexpr auto schema = json::struct_variant("roulette",
      json::field<&Roulette::number>("number"),
      json::field<&Roulette::pocket>("pocket"),
      json::field<&Roulette::chips>("chips"),
      json::field<&Roulette::returns>("returns"),
      json::field<&Roulette::paid>("paid"));
};

struct Baccarat {
  Bets bets{};
  std::vector<Card> player{};
  std::vector<Card> banker{};
  std::uint8_t player_total = 0;
  std::uint8_t banker_total = 0;
  BacWinner winner = BacWinner::player;
  bool player_pair = false;
  bool banker_pair = false;
  std::uint64_t paid = 0;
  bool operator==(const Baccarat&) const = default;
  static constexpr auto schema = json::struct_variant("baccarat",
      json::field<&Baccarat::bets>("bets"),
      json::field<&Baccarat::player>("player"),
      json::field<&Baccarat::banker>("banker"),
      json::field<&Baccarat::player_total>("player_total"),
      json::field<&Baccarat::banker_total>("banker_total"),
      json::field<&Baccarat::winner>("winner"),
      json::field<&Baccarat::player_pair>("player_pair"),
      json::field<&Baccarat::banker_pair>("banker_pair"),
      json::field<&Baccarat::paid>("paid"));
};

struct Craps {
  std::array<std::uint8_t, 2> dice{};
  std::optional<std::uint8_t> point_before{};
  std::optional<std::uint8_t> point_after{};
  CrapsBets before{};
  CrapsBets after{};
  std::vector<CrapsLine> decided{};
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  std::uint64_t kept = 0;
  std::uint32_t streak = 0;
  bool operator==(const Craps&) const = default;
  static constexpr auto schema = json::struct_variant("craps",
      json::field<&Craps::dice>("dice"),
      json::field<&Craps::point_before>("point_before"),
      json::field<&Craps::point_after>("point_after"),
      json::field<&Craps::before>("before"),
      json::field<&Craps::after>("after"),
      json::field<&Craps::decided>("decided"),
      json::field<&Craps::wagered>("wagered"),
      json::field<&Craps::paid>("paid"),
      json::field<&Craps::kept>("kept"),
      json::field<&Craps::streak>("streak"));
};

struct Dice {
  std::uint64_t chips = 0;
  std::uint16_t chance = 0;
  bool over = false;
  std::uint16_t roll = 0;
  bool won = false;
  std::uint64_t paid = 0;
  bool operator==(const Dice&) const = default;
  static constexpr auto schema = json::struct_variant("dice",
      json::field<&Dice::chips>("chips"),
      json::field<&Dice::chance>("chance"),
      json::field<&Dice::over>("over"),
      json::field<&Dice::roll>("roll"),
      json::field<&Dice::won>("won"),
      json::field<&Dice::paid>("paid"));
};

struct Keno {
  std::uint64_t chips = 0;
  std::vector<std::uint8_t> picks{};
  std::vector<std::uint8_t> drawn{};
  std::vector<std::uint8_t> hits{};
  std::uint64_t paid = 0;
  bool operator==(const Keno&) const = default;
  static constexpr auto schema = json::struct_variant("keno",
      json::field<&Keno::chips>("chips"),
      json::field<&Keno::picks>("picks"),
      json::field<&Keno::drawn>("drawn"),
      json::field<&Keno::hits>("hits"),
      json::field<&Keno::paid>("paid"));
};

struct Reels {
  std::uint8_t machine = 0;
  std::uint64_t bet = 0;
  bool bought = false;
  std::optional<Grid15> grid{};  // absent in a bought round
  std::vector<LineWin> wins{};
  std::uint8_t scatters = 0;
  std::optional<ReelBonus> bonus{};
  std::uint64_t paid = 0;
  bool operator==(const Reels&) const = default;
  static constexpr auto schema = json::struct_variant("reels",
      json::field<&Reels::machine>("machine"),
      json::field<&Reels::bet>("bet"),
      json::field<&Reels::bought>("bought"),
      json::field<&Reels::grid, ReelGrid>("grid"),
      json::field<&Reels::wins>("wins"),
      json::field<&Reels::scatters>("scatters"),
      json::field<&Reels::bonus>("bonus"),
      json::field<&Reels::paid>("paid"));
};

struct Dragon {
  std::uint64_t bet = 0;
  std::uint32_t growth = 0;
  std::uint32_t growth_after = 0;
  Grid15 grid{};
  std::vector<Fireball> fires{};
  std::uint32_t eggs = 0;
  std::vector<DragonWin> wins{};
  std::uint64_t reels_paid = 0;
  std::optional<EmberRespins> respins{};
  std::array<std::uint64_t, 4> pools{};
  std::uint64_t paid = 0;
  std::optional<Feature> feature{};  // the bought feature; none for a plain spin
  std::optional<std::uint64_t> cost{};
  bool super_respins = false;
  bool lucky = false;
  bool operator==(const Dragon&) const = default;
  static constexpr auto schema = json::struct_variant("dragon",
      json::field<&Dragon::bet>("bet"),
      json::field<&Dragon::growth>("growth"),
      json::field<&Dragon::growth_after>("growth_after"),
      json::field<&Dragon::grid, ReelGrid>("grid"),
      json::field<&Dragon::fires>("fires"),
      json::field<&Dragon::eggs>("eggs"),
      json::field<&Dragon::wins>("wins"),
      json::field<&Dragon::reels_paid>("reels_paid"),
      json::field<&Dragon::respins>("respins"),
      json::field<&Dragon::pools>("pools"),
      json::field<&Dragon::paid>("paid"),
      json::field<&Dragon::feature>("feature", json::omit_default),
      json::field<&Dragon::cost>("cost", json::omit_default),
      json::field<&Dragon::super_respins>("super_respins", json::omit_default),
      json::field<&Dragon::lucky>("lucky", json::omit_default));
};

struct Row {
  std::uint8_t machine = 0;
  std::uint64_t bet = 0;
  Feature feature = Feature::spin;
  std::uint64_t cost = 0;
  std::optional<Grid15> grid{};
  std::vector<LineWin> wins{};
  std::uint8_t scatters = 0;
  std::optional<RowBonus> bonus{};
  bool lucky = false;
  std::uint64_t paid = 0;
  std::uint64_t pool = 0;
  bool operator==(const Row&) const = default;
  static constexpr auto schema = json::struct_variant("row",
      json::field<&Row::machine>("machine"),
      json::field<&Row::bet>("bet"),
      json::field<&Row::feature>("feature"),
      json::field<&Row::cost>("cost"),
      json::field<&Row::grid, ReelGrid>("grid"),
      json::field<&Row::wins>("wins"),
      json::field<&Row::scatters>("scatters"),
      json::field<&Row::bonus>("bonus"),
      json::field<&Row::lucky>("lucky"),
      json::field<&Row::paid>("paid"),
      json::field<&Row::pool>("pool", json::omit_default));
};

struct Remaster {
  std::uint8_t machine = 0;
  std::uint64_t bet = 0;
  Feature feature = Feature::spin;
  bool ante = false;
  std::uint64_t cost = 0;
  std::vector<RemasterStep> steps{};
  std::vector<FreeSpin> spins{};
  std::optional<HoldRound> hold{};
  std::optional<RowBonus> bonus{};
  std::uint64_t ways_won = 0;
  std::uint64_t collected = 0;
  std::uint32_t bombs = 0;
  std::uint8_t scatters = 0;
  bool lucky = false;
  bool capped = false;
  std::uint64_t paid = 0;
  std::uint64_t pool = 0;
  bool operator==(const Remaster&) const = default;
  static constexpr auto schema = json::struct_variant("remaster",
      json::field<&Remaster::machine>("machine"),
      json::field<&Remaster::bet>("bet"),
      json::field<&Remaster::feature>("feature"),
      json::field<&Remaster::ante>("ante", json::omit_default),
      json::field<&Remaster::cost>("cost"),
      json::field<&Remaster::steps>("steps"),
      json::field<&Remaster::ways_won>("ways_won"),
      json::field<&Remaster::bombs>("bombs", json::omit_default),
      json::field<&Remaster::collected>("collected", json::omit_default),
      json::field<&Remaster::hold>("hold", json::omit_default),
      json::field<&Remaster::scatters>("scatters"),
      json::field<&Remaster::bonus>("bonus", json::omit_default),
      json::field<&Remaster::lucky>("lucky", json::omit_default),
      json::field<&Remaster::capped>("capped", json::omit_default),
      json::field<&Remaster::paid>("paid"),
      json::field<&Remaster::pool>("pool", json::omit_default),
      json::field<&Remaster::spins>("spins", json::omit_default));
};

struct Plinko {
  std::uint64_t chips = 0;
  Risk risk = Risk::low;
  std::uint8_t rows = 0;
  std::vector<bool> path{};  // top row first; true goes right
  std::uint8_t bucket = 0;
  std::uint64_t multiplier_x100 = 0;
  std::uint64_t paid = 0;
  bool operator==(const Plinko&) const = default;
  static constexpr auto schema = json::struct_variant("plinko",
      json::field<&Plinko::chips>("chips"),
      json::field<&Plinko::risk>("risk"),
      json::field<&Plinko::rows>("rows"),
      json::field<&Plinko::path>("path"),
      json::field<&Plinko::bucket>("bucket"),
      json::field<&Plinko::multiplier_x100>("multiplier_x100"),
      json::field<&Plinko::paid>("paid"));
};

struct Domino {
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  bool won = false;
  std::string how{};
  std::uint32_t mult = 1;
  bool operator==(const Domino&) const = default;
  static constexpr auto schema = json::struct_variant("domino",
      json::field<&Domino::wagered>("wagered"),
      json::field<&Domino::paid>("paid"),
      json::field<&Domino::won>("won"),
      json::field<&Domino::how>("how"),
      json::field<&Domino::mult>("mult"));
};

}  // namespace outcome

struct Outcome : std::variant<outcome::Slots, outcome::Blackjack, outcome::Roulette, outcome::Baccarat,
                              outcome::Craps, outcome::Dice, outcome::Keno, outcome::Reels, outcome::Dragon,
                              outcome::Row, outcome::Remaster, outcome::Plinko, outcome::Domino> {
  using variant::variant;
  // Copied, moved, compared and destroyed by functions compiled once rather
  // than in every file that handles a round.
  Outcome();
  Outcome(const Outcome&);
  Outcome(Outcome&&) noexcept;
  Outcome& operator=(const Outcome&);
  Outcome& operator=(Outcome&&) noexcept;
  ~Outcome();

  static constexpr auto schema = json::tagged("Outcome", "game");
};

// Writes the outcome: {"game": the variant's tag, then its record}.
void write_json(json::Writer& w, const Outcome& outcome);

}  // namespace qev::poker::casino
