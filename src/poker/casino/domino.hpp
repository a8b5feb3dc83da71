// Dominó as the casino's domino tables play it: the double-nine set dealt
// from the fair stream, the hands, the chain with its two open ends, the
// moves (play at an end, draw, pass, double the stake, accept, fold), whose
// turn it is, how a hand ends (a player goes out, the game blocks, or a side
// folds to a double), who wins, each viewer's picture of the hand and how a
// bot chooses its move. Two to four players, in two fixed pairs or each for
// himself.
//
// A DomHand is plain state for one hand, owned by the domino room. A player
// is known by his seat number (0 to 3) outside and by his index in `seats`
// inside the hand; a side by its side index. What the hand shows its
// viewers (hand_view, over_by_seat) names seats only: a solo hand of two or
// three, or a side of a pairs hand, has indices that are not its seats.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/fair.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/bets.hpp"
#include "proto/requests/poker/domino_move.hpp"

namespace qev::poker::casino::domino {

using records::End;
using records::Kind;
using requests::Tile;

// Ordered by the first pip, then the second.
bool tile_less(const Tile& a, const Tile& b);

// A move inside the rules: 0 play at the left end, 1 at the right end, 2
// draw, 3 pass, 4 double, 5 accept, 6 fold, 7 no move; only a play carries
// a tile.
enum MoveKind : std::uint8_t {
  kPlayLeft = 0,
  kPlayRight = 1,
  kDraw = 2,
  kPass = 3,
  kDouble = 4,
  kAccept = 5,
  kFold = 6,
  kNoMove = 7
};

struct DomMove {
  std::uint8_t kind = kNoMove;
  Tile tile{};
  bool operator==(const DomMove& o) const { return kind == o.kind && (kind > kPlayRight || tile == o.tile); }
};

DomMove from_request(const requests::Move& m);
requests::Move to_request(const DomMove& m);

// Written as the Move a client sends (to_request): {"do":"play","tile":[a,b],
// "end":"left"}, {"do":"draw"} ... (poker/msg/rooms.cpp).
void write_json(json::Writer& w, const DomMove& move);

struct Placement {
  Tile tile{};
  End end = End::left;
  bool operator==(const Placement&) const = default;
};

struct Playing {
  bool operator==(const Playing&) const = default;
};
struct WentOut {  // "domino"
  std::uint8_t player = 0;
  bool capicua = false;
  bool chiva = false;
  bool operator==(const WentOut&) const = default;
};
struct Blocked {
  std::vector<std::uint8_t> winners{};  // the sides with the lowest total
  std::vector<std::int32_t> pips{};     // per side
  bool operator==(const Blocked&) const = default;
};
struct Folded {
  std::uint8_t winner = 0;  // the side whose double was refused
  std::uint8_t player = 0;  // who offered it
  bool operator==(const Folded&) const = default;
};
// How a hand ended, inside the rules: players by their index in the hand,
// sides by side index.
using Over = std::variant<Playing, WentOut, Blocked, Folded>;

// How a hand ended as viewers are told it: players and sides by the seat
// numbers the table shows, never by their place in the hand's seat list.
struct SeatWentOut {  // "domino"
  std::uint8_t player = 0;  // the seat that went out
  bool capicua = false;
  bool chiva = false;
  bool operator==(const SeatWentOut&) const = default;
};
struct SeatBlocked {
  std::vector<std::uint8_t> winners{};  // the seats of every player on a winning side, ascending
  std::vector<std::uint32_t> pips{};    // the pips left in each player's hand, in the hand's seat order
  bool operator==(const SeatBlocked&) const = default;
};
struct SeatFolded {
  std::uint8_t winner = 0;  // the seat that offered the refused double
  bool operator==(const SeatFolded&) const = default;
};
using DomOver = std::variant<Playing, SeatWentOut, SeatBlocked, SeatFolded>;

// How a hand ended on the wire (DomOver), tagged by "by": "blocked"
// {winners, pips}, "domino" {player, capicua, chiva}, "fold" {winner}; null
// while the hand is played (poker/msg/rooms.cpp).
void write_json(json::Writer& w, const DomOver& over);

struct Offer {
  std::uint8_t side = 0;    // the doubling side
  std::uint8_t player = 0;  // who doubled
  bool operator==(const Offer&) const = default;
};

struct LogEntry {
  std::uint8_t seat = 0;  // who sent the move
  std::uint8_t kind = 0;
  std::uint8_t a = 0, b = 0;  // the tile of a play
  bool operator==(const LogEntry&) const = default;
};

struct DomHand {
  Kind kind = Kind::pairs;
  bool draws = false;  // a solo hand of fewer than four players
  std::vector<std::uint8_t> seats{};
  std::vector<std::vector<Tile>> hands{};  // sorted ascending
  std::vector<Tile> pool{};                // a draw takes the last
  std::vector<Tile> chain{};               // left to right, each turned to meet its neighbours
  std::vector<std::uint32_t> laid{};
  std::vector<std::array<bool, 10>> lacks{};  // numbers the table has seen a player lack
  std::vector<LogEntry> log{};
  std::uint8_t turn = 0;
  std::uint32_t passes = 0;
  std::uint32_t mult = 1;
  std::optional<std::uint8_t> cube{};  // the only side that may double next
  std::optional<Offer> offer{};
  Over over{};
};

struct DomHandView {
  Kind kind = Kind::pairs;
  std::vector<std::uint8_t> seats{};
  std::vector<std::uint8_t> counts{};
  std::uint8_t pool = 0;
  bool draws = false;
  std::vector<Tile> chain{};
  std::optional<std::uint8_t> to_act{};  // the seat to play
  std::uint32_t mult = 1;
  std::optional<std::uint8_t> cube{};   // the seat of the side that may double next (a pair: its lower seat)
  std::optional<std::uint8_t> offer{};  // the seat that doubled, while the double waits for an answer
  std::vector<std::uint32_t> laid{};
  std::optional<std::pair<std::uint8_t, DomMove>> last{};  // seat and move
  std::uint32_t moves = 0;
  std::vector<Tile> mine{};
  std::vector<std::vector<Tile>> shown{};
  DomOver over{};
  std::vector<DomMove> allowed{};
  std::uint8_t lead = 0;  // the seat that led the hand (or leads it, before the first move)
  bool operator==(const DomHandView&) const = default;
  // On the wire the DomHand of a domino table's view.
  static constexpr auto schema = json::record("DomHand",
      json::field<&DomHandView::kind>("kind"),
      json::field<&DomHandView::seats>("seats"),
      json::field<&DomHandView::counts>("counts"),
      json::field<&DomHandView::pool>("pool"),
      json::field<&DomHandView::draws>("draws"),
      json::field<&DomHandView::chain>("chain"),
      json::field<&DomHandView::to_act>("to_act"),
      json::field<&DomHandView::mult>("mult"),
      json::field<&DomHandView::cube>("cube"),
      json::field<&DomHandView::offer>("offer"),
      json::field<&DomHandView::laid>("laid"),
      json::field<&DomHandView::last>("last"),
      json::field<&DomHandView::moves>("moves"),
      json::field<&DomHandView::mine>("mine"),
      json::field<&DomHandView::shown>("shown"),
      json::field<&DomHandView::over>("over"),
      json::field<&DomHandView::allowed>("allowed"),
      json::field<&DomHandView::lead>("lead"));
};

// The 55 tiles (a, b), 0 <= a <= b <= 9, in set order.
std::vector<Tile> double_nine_set();

// Shuffles the set (i = 54 down to 1, j = below(i + 1)), deals ten to each
// player in turn and leaves the rest in the pool; the holder of the best
// tile (a double weighs 100 + its pips, any other tile its pip sum; the
// later player wins ties) starts. REQUIRES: 1 to 4 seats.
DomHand deal(Kind kind, std::vector<std::uint8_t> seats, FairStream& stream);

// A hand's best tile: the highest over its tiles of a + b, a double counting
// 100 + a; 0 for an empty hand.
unsigned tile_score(std::span<const Tile> hand);

// Among hands[first .. end), the one with the highest tile_score; a later
// hand with an equal score replaces an earlier one. `first` when the range
// is empty.
std::size_t leader(std::span<const std::vector<Tile>> hands, std::size_t first, std::size_t end);

// The lowest pip total over the indices of [first, end) other than
// `excluded`: in a solo game index i is player i's total; otherwise index i
// (0 or 1) is the team of the players whose seat number has parity i, and
// its total is theirs summed. `players` holds (seat number, pip total).
// None when no index is left.
std::optional<std::int64_t> lowest_pips(std::span<const std::pair<std::uint8_t, std::int64_t>> players,
                                        std::size_t first, std::size_t end, std::optional<std::size_t> excluded,
                                        bool solo);

std::size_t side_of(const DomHand& hand, std::size_t player);
std::size_t side_count(const DomHand& hand);

// The placements player `player` could make now, in hand order, left
// before right.
std::vector<Placement> playable(const DomHand& hand, std::size_t player);

// The moves open to the player to act.
std::vector<DomMove> open_moves(const DomHand& hand);

// One move sent from seat `seat`; the hand changes only on success.
Check play_tile(DomHand& hand, std::uint8_t seat, const DomMove& move);

// The winning sides; empty while the hand is played.
std::vector<std::uint8_t> winning_sides(const DomHand& hand);

// The hand as one viewer (a seat number, or none for a watcher) may see
// it. Everything in it that names a player or a side names seats: counts,
// laid, mine and shown follow `seats`.
DomHandView hand_view(const DomHand& hand, std::optional<std::uint8_t> viewer);

// How the hand ended, by seat numbers (Playing while it is played).
DomOver over_by_seat(const DomHand& hand);

bool is_dealt(const DomHand& hand, std::uint8_t seat);
std::optional<std::uint8_t> seat_to_act(const DomHand& hand);
// Whether the seat is on the side that must answer a pending double.
bool must_answer(const DomHand& hand, std::uint8_t seat);

// The bot's score of a placement (32-bit floating point).
float score_play(const DomHand& hand, const Placement& placement, std::size_t side, std::size_t next,
                 std::optional<std::size_t> partner);

// A move for the player to act, with boldness `a` and a uniform `b` in 0..1.
DomMove bot_move(const DomHand& hand, float a, float b);

}  // namespace qev::poker::casino::domino

namespace qev::poker::casino::domroom {

// One player's line of a finished domino hand.
struct ResultRow {
  std::uint64_t paid = 0;  // the stake taken from the player's chips
  std::uint64_t won = 0;
  std::uint8_t seat = 0;
  std::uint64_t left = 0;  // chips after paying
  bool operator==(const ResultRow&) const = default;
};

// For each (seat, chips): paid = min(chips, stake); won = share plus `bonus`
// percent of it for a seat among `winners`, else 0; left = chips - paid.
std::vector<ResultRow> result_rows(std::span<const std::pair<std::uint8_t, std::uint64_t>> entries,
                                   std::uint64_t stake, std::uint64_t share, std::uint64_t bonus,
                                   std::span<const std::uint8_t> winners);

}  // namespace qev::poker::casino::domroom
