/*
 * Plays one hand of double-nine dominoes, from the shuffle to a player going out, a block or a
 * declined double, and picks moves for a bot. deal creates a DomHand, and play_tile advances it,
 * taking only moves that open_moves lists. Players are indexes into `hands`, while `seats` holds
 * their numbers at the table; a side is one player in solo and an index parity in pairs. Once
 * `over` is no longer Playing, moves are refused. hand_view then turns the state into what one
 * viewer gets. The separate last part works out each seat's chips.
 */
#include "poker/casino/domino.hpp"

#include <algorithm>
#include <cmath>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::domino {
namespace {

bool has(const Tile& t, unsigned n) { return t.a == n || t.b == n; }

// Tiles in the chain are turned so that touching halves match, which makes the first `a` and the
// last `b` the open ends. Both functions need a chain that isn't empty.
std::uint8_t left_end(const DomHand& h) { return h.chain.front().a; }
std::uint8_t right_end(const DomHand& h) { return h.chain.back().b; }

bool playing(const DomHand& h) { return std::holds_alternative<Playing>(h.over); }

// Turns a table seat into a player index, or nothing if the seat wasn't dealt in.
std::optional<std::size_t> index_of(const DomHand& h, std::uint8_t seat) {
  const auto it = std::find(h.seats.begin(), h.seats.end(), seat);
  if (it == h.seats.end()) return std::nullopt;
  return static_cast<std::size_t>(it - h.seats.begin());
}

// Called on a draw or a pass. Those are open only to a player with no tile for either end, so both
// end numbers are known to be missing from the hand. score_play reads these marks.
void mark_lacks(DomHand& h, std::size_t p) {
  if (h.chain.empty()) return;
  h.lacks[p][left_end(h)] = true;
  h.lacks[p][right_end(h)] = true;
}

std::size_t tiles_of_side(const DomHand& h, std::size_t side) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < h.hands.size(); ++i)
    if (side_of(h, i) == side) n += h.hands[i].size();
  return n;
}

const char* refusal_for(std::uint8_t kind) {
  switch (kind) {
    case kPlayLeft:
    case kPlayRight: return "that tile doesn't fit there";
    case kDraw: return "there's nothing to draw, or you have a tile to play";
    case kPass: return "you have a tile to play";
    case kDouble: return "the stake can't be doubled now";
    default: return "nobody has doubled";
  }
}

// Ends the hand when nobody can move: the side with the fewest pips left wins, and ties share.
// Sides with 12, 9 and 9 pips make sides 1 and 2 the winners.
void block(DomHand& h) {
  Blocked b;
  b.pips.assign(side_count(h), 0);
  for (std::size_t i = 0; i < h.hands.size(); ++i)
    for (const Tile& t : h.hands[i]) b.pips[side_of(h, i)] += t.a + t.b;
  const std::int32_t lowest = *std::min_element(b.pips.begin(), b.pips.end());
  for (std::size_t s = 0; s < b.pips.size(); ++s)
    if (b.pips[s] == lowest) b.winners.push_back(static_cast<std::uint8_t>(s));
  h.over = std::move(b);
}

void lay(DomHand& h, std::size_t p, const DomMove& m) {
  auto& mine = h.hands[p];
  // The find isn't checked, so the tile must be in the hand; play_tile sees to that by testing the
  // move against open_moves first.
  mine.erase(std::find(mine.begin(), mine.end(), m.tile));
  const Tile t = m.tile;
  bool capicua = false;
  if (h.chain.empty()) {
    h.chain.push_back(t);
  } else {
    const std::uint8_t l = left_end(h), r = right_end(h);
    // Has to be worked out before the chain grows, because it asks whether the tile fitted both of
    // the old, differing ends.
    capicua = l != r && has(t, l) && has(t, r);
    // The tile is flipped where needed so that its matching half touches the chain: at a right end
    // of 5, {3, 5} is laid as {5, 3}.
    if (m.kind == kPlayRight)
      h.chain.push_back(t.a == r ? t : Tile{t.b, t.a});
    else
      h.chain.insert(h.chain.begin(), t.b == l ? t : Tile{t.b, t.a});
  }
  ++h.laid[p];
  // A laid tile breaks the run of passes, and only an unbroken run blocks the hand.
  h.passes = 0;
  if (!mine.empty()) {
    h.turn = static_cast<std::uint8_t>((p + 1) % h.seats.size());
    return;
  }
  // Set when at least one player of another side hasn't laid a tile all hand.
  bool chiva = false;
  for (std::size_t i = 0; i < h.seats.size(); ++i)
    if (side_of(h, i) != side_of(h, p) && h.laid[i] == 0) chiva = true;
  h.over = WentOut{static_cast<std::uint8_t>(p), capicua, chiva};
}

}  // namespace

bool tile_less(const Tile& x, const Tile& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; }

DomMove from_request(const requests::Move& m) {
  // The cases are positions in the request variant, so they must follow the order of its
  // alternatives. Moves other than a play get an empty tile, as they do in open_moves.
  switch (m.index()) {
    case 0: {
      const auto& play = qev::get<requests::move::Play>(m);
      return {static_cast<std::uint8_t>(play.end == End::left ? kPlayLeft : kPlayRight), play.tile};
    }
    case 1: return {kDraw, {}};
    case 2: return {kPass, {}};
    case 3: return {kDouble, {}};
    case 4: return {kAccept, {}};
    default: return {kFold, {}};
  }
}

requests::Move to_request(const DomMove& m) {
  switch (m.kind) {
    case kPlayLeft: return requests::move::Play{m.tile, End::left};
    case kPlayRight: return requests::move::Play{m.tile, End::right};
    case kDraw: return requests::move::Draw{};
    case kPass: return requests::move::Pass{};
    case kDouble: return requests::move::Double{};
    case kAccept: return requests::move::Accept{};
    default: return requests::move::Fold{};
  }
}

std::vector<Tile> double_nine_set() {
  std::vector<Tile> set;
  // b starts at a, so each tile appears once with its lower half first: 10 + 9 + ... + 1 = 55
  // tiles.
  for (std::uint8_t a = 0; a <= 9; ++a)
    for (std::uint8_t b = a; b <= 9; ++b) set.push_back({a, b});
  return set;
}

DomHand deal(Kind kind, std::vector<std::uint8_t> seats, FairStream& stream) {
  std::vector<Tile> tiles = double_nine_set();
  // A Fisher-Yates shuffle from the last tile down. Position i may also swap with itself, hence i
  // + 1; changing the order of the draws would change the deal for a given stream.
  for (std::uint32_t i = 54; i >= 1; --i) std::swap(tiles[i], tiles[stream.below(i + 1)]);
  // Counted before `seats` is moved into the hand. At ten tiles each, the 55 tiles allow for five
  // players at most.
  const std::size_t n = seats.size();
  DomHand h{.kind = kind, .draws = kind == Kind::solo && n < 4, .seats = std::move(seats)};
  h.hands.resize(n);
  for (std::size_t k = 0; k < 10 * n; ++k) h.hands[k % n].push_back(tiles[k]);
  h.pool.assign(tiles.begin() + static_cast<std::ptrdiff_t>(10 * n), tiles.end());
  for (std::size_t p = 0; p < n; ++p) std::sort(h.hands[p].begin(), h.hands[p].end(), tile_less);
  h.turn = static_cast<std::uint8_t>(leader(h.hands, 0, n));
  h.laid.assign(n, 0);
  h.lacks.assign(n, {});
  return h;
}

unsigned tile_score(std::span<const Tile> hand) {
  unsigned best = 0;
  // Doubles start at 100, so even {0, 0} beats the best mixed tile, {8, 9} at 17.
  for (const Tile& t : hand) best = std::max(best, t.a == t.b ? 100u + t.a : 0u + t.a + t.b);
  return best;
}

std::size_t leader(std::span<const std::vector<Tile>> hands, std::size_t first, std::size_t end) {
  std::size_t lead = first;
  unsigned best = 0;
  for (std::size_t i = first; i < end && i < hands.size(); ++i) {
    const unsigned score = tile_score(hands[i]);
    // On equal scores the later hand leads: with {6, 9} and {7, 8} both at 15, the second one
    // does. An empty range gives `first`.
    if (i == first || score >= best) {
      best = score;
      lead = i;
    }
  }
  return lead;
}

std::optional<std::int64_t> lowest_pips(std::span<const std::pair<std::uint8_t, std::int64_t>> players,
                                        std::size_t first, std::size_t end, std::optional<std::size_t> excluded,
                                        bool solo) {
  std::optional<std::int64_t> lowest;
  for (std::size_t i = first; i < end; ++i) {
    // An empty `excluded` compares unequal to every index, so nothing is skipped.
    if (i == excluded) continue;
    std::int64_t total = 0;
    if (solo) {
      if (i >= players.size()) continue;
      total = players[i].second;
    } else {
      // In pairs, i is a side and adds up the players whose seat number has that parity; in solo
      // it is a position in the list.
      for (const auto& [seat, pips] : players) {
        if (seat % 2 == i) total += pips;
      }
    }
    lowest = lowest ? std::min(*lowest, total) : total;
  }
  return lowest;
}

std::size_t side_of(const DomHand& h, std::size_t player) { return h.kind == Kind::solo ? player : player % 2; }

std::size_t side_count(const DomHand& h) { return h.kind == Kind::solo ? h.seats.size() : 2; }

std::vector<Placement> playable(const DomHand& h, std::size_t player) {
  std::vector<Placement> out;
  const auto& mine = h.hands[player];
  if (h.chain.empty()) {
    // Any tile may open the hand. It is listed for the left end only, so an opening play has to
    // name the left.
    for (const Tile& t : mine) out.push_back({t, End::left});
    return out;
  }
  const std::uint8_t l = left_end(h), r = right_end(h);
  for (const Tile& t : mine) {
    if (has(t, l)) out.push_back({t, End::left});
    // With equal ends the right would repeat the same play, so it is offered only when the ends
    // differ.
    if (l != r && has(t, r)) out.push_back({t, End::right});
  }
  return out;
}

std::vector<DomMove> open_moves(const DomHand& h) {
  std::vector<DomMove> out;
  if (!playing(h)) return out;
  // An open double has to be answered before anything else can happen.
  if (h.offer) return {{kAccept, {}}, {kFold, {}}};
  const std::size_t p = h.turn;
  for (const Placement& pl : playable(h, p))
    out.push_back({static_cast<std::uint8_t>(pl.end == End::left ? kPlayLeft : kPlayRight), pl.tile});
  // Drawing and passing are open only without a playable tile, so this test has to come before the
  // double is added.
  if (out.empty()) out.push_back({static_cast<std::uint8_t>(h.draws && !h.pool.empty() ? kDraw : kPass), {}});
  const bool doubling_game = h.kind == Kind::pairs || h.seats.size() == 2;
  // The stake can be doubled once a tile lies, up to 8 times, and only between two sides. After
  // the first accepted double, only the side holding the cube may double.
  if (!h.chain.empty() && h.mult <= 7 && doubling_game && (!h.cube || *h.cube == side_of(h, p)))
    out.push_back({kDouble, {}});
  return out;
}

Check play_tile(DomHand& h, std::uint8_t seat, const DomMove& m) {
  if (!playing(h)) return fail(std::string("the hand is over"));
  const std::size_t p = h.turn;
  const auto sender = index_of(h, seat);
  // In pairs either partner may answer a double, though `turn` names just one of them.
  const bool answering = h.offer && sender && side_of(h, *sender) == side_of(h, p);
  if (h.seats[p] != seat && !answering) return fail(std::string("it isn't your turn"));
  // Nothing has changed up to here, so a refused move leaves the hand and its log as they were.
  const auto open = open_moves(h);
  if (std::find(open.begin(), open.end(), m) == open.end()) return fail(std::string(refusal_for(m.kind)));

  const bool is_play = m.kind == kPlayLeft || m.kind == kPlayRight;
  h.log.push_back({seat, m.kind, is_play ? m.tile.a : std::uint8_t{0}, is_play ? m.tile.b : std::uint8_t{0}});
  const std::size_t n = h.seats.size();
  switch (m.kind) {
    case kDraw: {
      // Must come before the tile is taken, while the hand is still known to match neither end.
      // The turn stays with the player, who may draw again or play.
      mark_lacks(h, p);
      h.hands[p].push_back(h.pool.back());
      h.pool.pop_back();
      std::sort(h.hands[p].begin(), h.hands[p].end(), tile_less);
      break;
    }
    case kPass:
      mark_lacks(h, p);
      // When as many passes in a row as there are players have been made, nobody can move and the
      // hand is blocked.
      if (++h.passes < n)
        h.turn = static_cast<std::uint8_t>((p + 1) % n);
      else
        block(h);
      break;
    case kDouble: {
      std::size_t answer = p;
      // Looks round the table for the first player of another side, who is given the turn to
      // answer.
      for (std::size_t k = 1; k < n; ++k) {
        const std::size_t q = (p + k) % n;
        if (side_of(h, q) != side_of(h, p)) {
          answer = q;
          break;
        }
      }
      h.offer = Offer{static_cast<std::uint8_t>(side_of(h, p)), static_cast<std::uint8_t>(p)};
      h.turn = static_cast<std::uint8_t>(answer);
      break;
    }
    case kAccept: {
      const Offer offer = *h.offer;
      h.offer.reset();
      // Runs 1, 2, 4, 8 and stops there.
      h.mult = std::min<std::uint32_t>(h.mult * 2, 8);
      std::uint8_t cube = 0;
      // The cube goes to the first side other than the one that doubled; with two sides that is
      // the side that accepted.
      for (std::size_t s = 0; s < side_count(h); ++s) {
        if (s != offer.side) {
          cube = static_cast<std::uint8_t>(s);
          break;
        }
      }
      h.cube = cube;
      // Doubling didn't use up the turn, so the player who doubled now makes a move.
      h.turn = offer.player;
      break;
    }
    case kFold:
      // The side that doubled wins. The offer is read here before it is cleared.
      h.over = Folded{h.offer->side, h.offer->player};
      h.offer.reset();
      break;
    default: lay(h, p, m); break;
  }
  return {};
}

std::vector<std::uint8_t> winning_sides(const DomHand& h) {
  if (const auto* out = std::get_if<WentOut>(&h.over)) return {static_cast<std::uint8_t>(side_of(h, out->player))};
  if (const auto* f = std::get_if<Folded>(&h.over)) return {f->winner};
  if (const auto* b = std::get_if<Blocked>(&h.over)) return b->winners;
  return {};
}

DomOver over_by_seat(const DomHand& h) {
  struct BySeat {
    const DomHand& h;
    DomOver operator()(const Playing& p) const { return p; }
    DomOver operator()(const WentOut& w) const { return SeatWentOut{h.seats[w.player], w.capicua, w.chiva}; }
    DomOver operator()(const Blocked& b) const {
      SeatBlocked out;
      for (std::size_t i = 0; i < h.seats.size(); ++i) {
        if (std::find(b.winners.begin(), b.winners.end(), side_of(h, i)) != b.winners.end())
          out.winners.push_back(h.seats[i]);
        // Pips are counted again per player, in the order of `seats`, because the blocked result
        // holds them per side.
        std::uint32_t pips = 0;
        for (const Tile& t : h.hands[i]) pips += t.a + t.b;
        out.pips.push_back(pips);
      }
      std::sort(out.winners.begin(), out.winners.end());
      return out;
    }
    DomOver operator()(const Folded& f) const { return SeatFolded{h.seats[f.player]}; }
  };
  return std::visit(BySeat{h}, h.over);
}

DomHandView hand_view(const DomHand& h, std::optional<std::uint8_t> viewer) {
  DomHandView v{.kind = h.kind,
                .seats = h.seats,
                .pool = static_cast<std::uint8_t>(h.pool.size()),
                .draws = h.draws,
                .chain = h.chain,
                .mult = h.mult,
                .laid = h.laid,
                .moves = static_cast<std::uint32_t>(h.log.size()),
                .over = over_by_seat(h)};
  for (const auto& hand : h.hands) v.counts.push_back(static_cast<std::uint8_t>(hand.size()));
  const bool live = playing(h);
  if (live) v.to_act = h.seats[h.turn];
  if (h.cube) {
    // The wire has one seat for the cube: a pair's lower seat stands for it.
    for (std::size_t i = 0; i < h.seats.size(); ++i)
      if (side_of(h, i) == *h.cube && (!v.cube || h.seats[i] < *v.cube)) v.cube = h.seats[i];
  }
  if (h.offer) v.offer = h.seats[h.offer->player];
  if (!h.log.empty()) {
    const LogEntry& e = h.log.back();
    v.last = std::pair{e.seat, DomMove{e.kind, Tile{e.a, e.b}}};
  }
  const auto me = viewer ? index_of(h, *viewer) : std::nullopt;
  if (me) {
    v.mine = h.hands[*me];
    // Both partners get the list of answers while a double waits for their side.
    const bool answering = h.offer && side_of(h, *me) == side_of(h, h.turn);
    if (*me == h.turn || answering) v.allowed = open_moves(h);
  }
  // Other players' tiles stay hidden behind `counts` until the hand is over.
  if (!live) v.shown = h.hands;
  // The opening move is always a play by the player the deal made start (an
  // empty chain offers nothing else), so the log's first seat led.
  if (!h.log.empty())
    v.lead = h.log.front().seat;
  else if (h.turn < h.seats.size())
    v.lead = h.seats[h.turn];
  return v;
}

bool is_dealt(const DomHand& h, std::uint8_t seat) { return index_of(h, seat).has_value(); }

std::optional<std::uint8_t> seat_to_act(const DomHand& h) {
  if (!playing(h)) return std::nullopt;
  return h.seats[h.turn];
}

// True for both partners of the answering side, unlike seat_to_act, which names a single seat.
bool must_answer(const DomHand& h, std::uint8_t seat) {
  const auto me = index_of(h, seat);
  return playing(h) && h.offer && me && side_of(h, *me) == side_of(h, h.turn);
}

float score_play(const DomHand& h, const Placement& pl, std::size_t side, std::size_t next,
                 std::optional<std::size_t> partner) {
  const Tile& t = pl.tile;
  // x is the number this play leaves open. On an empty chain the tile lies as it is and its b half
  // is used.
  std::uint8_t x = t.b;
  if (!h.chain.empty()) {
    const std::uint8_t joins = pl.end == End::left ? left_end(h) : right_end(h);
    x = t.a == joins ? t.b : t.a;
  }
  const auto& mine = h.hands[h.turn];
  // The count includes the tile being played, so one is taken off below to get the tiles that
  // could follow it. {6, 6} with two more sixes in hand scores 4 + 7.2 + 4 = 15.2 before the marks
  // are looked at.
  const long c = std::count_if(mine.begin(), mine.end(), [x](const Tile& u) { return has(u, x); });
  float score = t.a == t.b ? 4.0f : 0.0f;
  score += 0.6f * static_cast<float>(t.a + t.b);
  score += 2.0f * static_cast<float>(std::max(c - 1, 0L));
  // Leaving a number the next opponent has shown to lack is worth 5, while one the partner lacks
  // costs 2.
  if (side_of(h, next) != side && h.lacks[next][x]) score += 5.0f;
  if (partner && h.lacks[*partner][x]) score -= 2.0f;
  return score;
}

// The same hand, a and b give the same move, as nothing random is drawn here.
DomMove bot_move(const DomHand& h, float a, float b) {
  const std::size_t p = h.turn;
  const std::size_t n = h.seats.size();
  const std::size_t side = side_of(h, p);
  const auto mine = static_cast<long>(tiles_of_side(h, side));
  std::optional<long> least;
  for (std::size_t s = 0; s < side_count(h); ++s) {
    if (s == side) continue;
    const auto theirs = static_cast<long>(tiles_of_side(h, s));
    if (!least || theirs < *least) least = theirs;
  }
  // Positive when the bot's side holds fewer tiles than its closest rival. The counts are signed
  // so that being behind comes out negative.
  const long margin = least.value_or(0) - mine;
  const auto open = open_moves(h);
  const auto is_open = [&open](std::uint8_t kind) {
    return std::any_of(open.begin(), open.end(), [kind](const DomMove& m) { return m.kind == kind; });
  };
  const auto placements = playable(h, p);

  if (is_open(kAccept)) {
    // Folds only when a is below b, its side is at least four tiles behind and it has at most one
    // placement.
    const bool fold = a < b && margin < -3 && placements.size() < 2;
    return {static_cast<std::uint8_t>(fold ? kFold : kAccept), {}};
  }
  if (is_open(kDouble)) {
    // The lead needed to double is 3 tiles for a from 0 up to 0.5, 2 from 0.5 and 1 at a = 1.
    const bool bold_enough = static_cast<float>(margin) >= 3.0f - std::floor(2.0f * a);
    if (bold_enough && h.hands[p].size() < 7 && b < 0.4f * a + 0.35f) return {kDouble, {}};
  }
  if (placements.empty()) return {static_cast<std::uint8_t>(is_open(kDraw) ? kDraw : kPass), {}};
  const auto as_move = [](const Placement& pl) {
    return DomMove{static_cast<std::uint8_t>(pl.end == End::left ? kPlayLeft : kPlayRight), pl.tile};
  };
  if (placements.size() == 1) return as_move(placements[0]);

  const std::size_t next = (p + 1) % n;
  const std::optional<std::size_t> partner =
      h.kind == Kind::pairs && n == 4 ? std::optional<std::size_t>((p + 2) % n) : std::nullopt;
  std::size_t best = 0;
  float best_score = score_play(h, placements[0], side, next, partner);
  for (std::size_t i = 1; i < placements.size(); ++i) {
    const float s = score_play(h, placements[i], side, next, partner);
    const Tile& bt = placements[best].tile;
    const Tile& t = placements[i].tile;
    // Equal scores go to the higher tile. For the same tile at both ends the later placement wins,
    // which is the right end.
    if (s > best_score || (s == best_score && (tile_less(bt, t) || bt == t))) {
      best = i;
      best_score = s;
    }
  }
  return as_move(placements[best]);
}

}  // namespace qev::poker::casino::domino

namespace qev::poker::casino::domroom {

std::vector<ResultRow> result_rows(std::span<const std::pair<std::uint8_t, std::uint64_t>> entries,
                                   std::uint64_t stake, std::uint64_t share, std::uint64_t bonus,
                                   std::span<const std::uint8_t> winners) {
  std::vector<ResultRow> rows;
  rows.reserve(entries.size());
  for (const auto& [seat, chips] : entries) {
    // A seat with fewer chips than the stake pays what it has: 80 against a stake of 100 pays 80
    // and leaves 0, while 150 pays 100 and leaves 50.
    const std::uint64_t paid = std::min(chips, stake);
    const bool won = std::find(winners.begin(), winners.end(), seat) != winners.end();
    // The bonus is a percentage on top of the share, rounded down: a share of 200 with a bonus of
    // 25 gives 250. Seats not among the winners get 0.
    rows.push_back({paid, won ? sat_add(share, sat_mul(share, bonus) / 100) : 0, seat, chips - paid});
  }
  return rows;
}

}  // namespace qev::poker::casino::domroom
