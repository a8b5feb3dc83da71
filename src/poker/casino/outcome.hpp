// Outcome: the result of one finished casino round, one variant per game, in
// the fixed order the stored and sent forms use. Each game builds its own
// variant and fills it with what a player needs to replay the round from its
// seeds: the cards, dice, stops, cells and draws as they came, and the chips
// that each part paid. The records nested in the variants are declared here
// too, next to the variant that carries them, so that a game's header and
// the booking code share one definition.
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

// ---- the twenty-line slot ----

struct SlotWin {
  std::uint8_t line = 0;    // 0..19
  std::uint8_t symbol = 0;  // the paying symbol; 8 for a line of wilds alone
  std::uint8_t count = 0;   // 3, 4 or 5
  std::uint64_t pay = 0;    // chips
  bool operator==(const SlotWin&) const = default;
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
};

// ---- blackjack ----

enum class HandResult : std::uint8_t { blackjack, win, push, lose, bust };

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
};

// ---- baccarat ----

enum class BacWinner : std::uint8_t { player, banker, tie };

// ---- craps ----

struct CrapsLine {
  std::string bet{};  // "Pass line", "Odds", "Place 6", "Hard 10", ...
  std::uint64_t stake = 0;
  bool won = false;
  // Chips handed back for this line: stake and win for a bet that comes
  // down, the win alone for a place or hardway bet that stays up.
  std::uint64_t returned = 0;
  bool operator==(const CrapsLine&) const = default;
};

// ---- the classic reel machines, Reel Row and the remastered machines ----

// One paid symbol of a window under the 243-ways rule.
struct LineWin {
  std::uint8_t symbol = 0;  // 0..5
  std::uint8_t count = 0;   // adjacent reels from reel 0: 3..5
  std::uint32_t ways = 0;   // cell combinations making the run (multipliers aside)
  std::uint64_t pay = 0;    // chips
  bool operator==(const LineWin&) const = default;
};

// One turned tile of a pick board, in the order turned.
struct PickTile {
  enum class Kind : std::uint8_t { chips, gold, life, saved, busted };
  Kind kind = Kind::chips;
  std::uint64_t prize = 0;  // chips and gold tiles only
  bool operator==(const PickTile&) const = default;
};

struct WheelBonus {
  std::uint8_t slice = 0;               // 0..19
  std::optional<std::uint8_t> inner{};  // 0..7, only after slice 18
  std::uint64_t won = 0;
  bool operator==(const WheelBonus&) const = default;
};

struct PickBonus {
  std::vector<PickTile> picks{};
  bool finale = false;  // all eleven tiles that are not traps were found
  std::uint64_t won = 0;
  bool operator==(const PickBonus&) const = default;
};

using ReelBonus = std::variant<WheelBonus, PickBonus>;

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
};
struct Dive {
  std::vector<Door> depths{};
  bool chest = false;
  std::uint64_t won = 0;
  bool operator==(const Dive&) const = default;
};
struct Cargo {
  std::uint64_t x100 = 0;
  std::uint64_t won = 0;
  bool operator==(const Cargo&) const = default;
};
struct Claw {
  std::vector<Grab> grabs{};
  std::uint64_t won = 0;
  bool operator==(const Claw&) const = default;
};
struct Mine {
  std::vector<PickTile> picks{};
  bool finale = false;
  std::uint64_t won = 0;
  bool operator==(const Mine&) const = default;
};
struct Drop {
  std::vector<Ball> balls{};
  std::uint64_t won = 0;
  bool operator==(const Drop&) const = default;
};
struct Tomb {
  std::vector<Door> chambers{};
  bool mask = false;
  std::uint64_t won = 0;
  bool operator==(const Tomb&) const = default;
};
struct Fishing {
  std::vector<Cast> casts{};
  std::uint64_t won = 0;
  bool operator==(const Fishing&) const = default;
};
struct Potion {
  std::vector<Jar> jars{};
  std::uint64_t won = 0;
  bool operator==(const Potion&) const = default;
};
struct Match {
  std::vector<std::uint8_t> opened{};  // 0..3 treasures, 4 the egg
  std::uint8_t treasure = 0;           // the kind opened a third time
  bool egg = false;
  std::uint64_t won = 0;
  bool operator==(const Match&) const = default;
};
struct Cups {
  std::vector<Cup> rounds{};
  bool finale = false;
  std::uint64_t won = 0;
  bool operator==(const Cups&) const = default;
};
struct Tower {
  std::vector<TowerTier> tiers{};
  std::uint64_t tower = 0;  // the final multiplier, hundredths of the stake
  std::uint64_t won = 0;
  bool operator==(const Tower&) const = default;
};

}  // namespace rowgame

// In machine order: the game of machine m is alternative m.
using RowGame =
    std::variant<rowgame::Ladder, rowgame::Dive, rowgame::Cargo, rowgame::Claw, rowgame::Mine, rowgame::Drop,
                 rowgame::Tomb, rowgame::Fishing, rowgame::Potion, rowgame::Match, rowgame::Cups, rowgame::Tower>;

// The chips a bonus game won (before `times`).
std::uint64_t row_game_won(const RowGame& game);

struct RowBonus {
  RowGame game{};
  std::uint64_t won = 0;    // the game's chips
  std::uint64_t times = 1;  // 1, or 3 for super and a lucky mystery
  std::uint64_t top = 0;    // the top prize this bonus won, 0 when the roll missed
  bool operator==(const RowBonus&) const = default;
};

struct RemasterStep {
  Grid15 grid{};
  std::array<std::uint32_t, 15> vals{};
  std::optional<Grid15> landed{};                             // before wilds expanded on the grid
  std::array<std::uint8_t, 5> reel_x{};                       // 0 counts as x1
  std::vector<std::pair<std::uint8_t, std::uint8_t>> held{};  // (reel, row) carried over
  std::vector<LineWin> wins{};
  bool operator==(const RemasterStep&) const = default;
};

struct HoldCoin {
  std::uint32_t x100 = 0;  // hundredths of the bet
  std::uint8_t reel = 0;
  std::uint8_t row = 0;
  std::uint8_t kind = 0;  // 0 coin or collector, 1 booster, 2 super collector
  bool collect = false;
  bool operator==(const HoldCoin&) const = default;
};

struct HoldRound {
  std::vector<HoldCoin> start{};
  std::vector<std::vector<HoldCoin>> respins{};  // one per respin, empty when nothing landed
  bool grand = false;                            // all 15 cells taken
  std::uint64_t won = 0;
  std::uint64_t grand_won = 0;
  std::vector<std::vector<std::uint32_t>> values{};  // building round: running values per respin
  bool operator==(const HoldRound&) const = default;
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
};

// ---- Rodiz Uzuroz ----

enum class JackpotTier : std::uint8_t { mini, minor, major, grand };

struct Fireball {
  std::uint8_t cell = 0;
  std::variant<std::uint64_t, JackpotTier> prize{};  // times the bet, or a jackpot
  bool operator==(const Fireball&) const = default;
};

struct DragonWin {
  std::uint8_t symbol = 0;
  std::uint8_t count = 0;
  std::uint32_t ways = 0;
  std::uint64_t points = 0;  // ways x the symbol's pay; not chips
  bool operator==(const DragonWin&) const = default;
};

struct EmberRespins {
  std::vector<std::vector<Fireball>> spins{};  // what landed in each respin
  std::vector<Fireball> board{};               // sorted by cell
  bool full = false;
  std::uint64_t x = 0;                    // after the full-board bonus and the factor
  std::array<std::uint64_t, 4> pooled{};  // shares won: Mini, Minor, Major, Grand
  std::uint64_t paid = 0;
  bool operator==(const EmberRespins&) const = default;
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
};

struct Roulette {
  std::uint8_t number = 0;
  std::uint8_t pocket = 0;
  std::vector<Chip> chips{};
  std::vector<std::uint64_t> returns{};
  std::uint64_t paid = 0;
  bool operator==(const Roulette&) const = default;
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
};

struct Dice {
  std::uint64_t chips = 0;
  std::uint16_t chance = 0;
  bool over = false;
  std::uint16_t roll = 0;
  bool won = false;
  std::uint64_t paid = 0;
  bool operator==(const Dice&) const = default;
};

struct Keno {
  std::uint64_t chips = 0;
  std::vector<std::uint8_t> picks{};
  std::vector<std::uint8_t> drawn{};
  std::vector<std::uint8_t> hits{};
  std::uint64_t paid = 0;
  bool operator==(const Keno&) const = default;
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
};

struct Domino {
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  bool won = false;
  std::string how{};
  std::uint32_t mult = 1;
  bool operator==(const Domino&) const = default;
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
};

}  // namespace qev::poker::casino
