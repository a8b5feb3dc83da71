#include "poker/eval.hpp"

#include <algorithm>
#include <bit>

namespace qev::poker::eval {
namespace {

constexpr unsigned highest(unsigned ranks) { return 31u - static_cast<unsigned>(std::countl_zero(ranks)); }

// Swaps the bits selected by `mask` with the bits `shift` places above them.
constexpr std::uint64_t delta_swap(std::uint64_t x, unsigned shift, std::uint64_t mask) {
  const std::uint64_t t = ((x >> shift) ^ x) & mask;
  return x ^ t ^ (t << shift);
}

// A card mask holds one nibble per rank (bit 4 * rank + suit). Transposed as
// a 16 x 4 bit matrix, it becomes four 16-bit lanes, lane s holding the rank
// mask of suit s: first each 4 x 4 block of bits (four ranks by four suits)
// is transposed, then the 4 x 4 matrix of nibbles.
constexpr std::uint64_t suit_lanes(CardMask m) {
  m = delta_swap(m, 3, 0x0A0A0A0A0A0A0A0Aull);
  m = delta_swap(m, 6, 0x00CC00CC00CC00CCull);
  m = delta_swap(m, 12, 0x0000F0F00000F0F0ull);
  return delta_swap(m, 24, 0x00000000FF00FF00ull);
}

// The lanes holding five or more cards, as bit 4 of each such lane. The
// counts are summed within each lane at once (at most 13 each).
constexpr std::uint64_t flush_lanes(std::uint64_t lanes) {
  std::uint64_t x = lanes - ((lanes >> 1) & 0x5555555555555555ull);
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  x = (x + (x >> 8)) & 0x00FF00FF00FF00FFull;
  return (x + 0x000B000B000B000Bull) & 0x0010001000100010ull;
}

// Per 13-bit rank mask: the five highest ranks as nibbles from bits 16-19
// down, and the top rank of the highest straight plus one (0 for none; the
// Ace also counts below the Two).
struct RankTables {
  std::array<HandValue, 8192> top5{};
  std::array<std::uint8_t, 8192> straight{};
};

constexpr RankTables make_rank_tables() {
  RankTables t;
  for (unsigned m = 0; m < 8192; ++m) {
    unsigned left = m;
    for (int shift = 16; shift >= 0 && left != 0; shift -= 4) {
      const unsigned r = highest(left);
      t.top5[m] |= HandValue{r} << shift;
      left ^= 1u << r;
    }
    const unsigned e = (m << 1) | ((m >> 12) & 1u);
    const unsigned runs = e & (e >> 1) & (e >> 2) & (e >> 3) & (e >> 4);
    t.straight[m] = runs ? static_cast<std::uint8_t>(highest(runs) + 4) : 0;
  }
  return t;
}

constexpr RankTables kRanks = make_rank_tables();

// The n highest ranks of `ranks` as nibbles, the first at bits 12-15 (below
// a made hand's own rank).
constexpr HandValue kickers(unsigned ranks, int n) {
  constexpr HandValue kKeep[] = {0, 0xF000, 0xFF00, 0xFFF0};
  return (kRanks.top5[ranks] >> 4) & kKeep[n];
}

constexpr HandValue make(unsigned category, unsigned first) { return category << 20 | first << 16; }

// The k-subsets of 0..n-1 in lexicographic order, one at a time.
class Combinations {
 public:
  Combinations(std::size_t n, std::size_t k) : n_(n), k_(k), done_(n < k || k == 0) {
    for (std::size_t i = 0; i < k_; ++i) pos_[i] = i;
  }
  bool done() const { return done_; }
  std::span<const std::size_t> positions() const { return {pos_.data(), k_}; }
  void next() {
    std::size_t i = k_;
    while (i > 0 && pos_[i - 1] >= n_ - k_ + (i - 1)) --i;
    if (i == 0) {
      done_ = true;
      return;
    }
    --i;
    ++pos_[i];
    for (std::size_t j = i + 1; j < k_; ++j) pos_[j] = pos_[i] + (j - i);
  }

 private:
  std::array<std::size_t, 5> pos_{};
  std::size_t n_, k_;
  bool done_;
};

CardMask mask_at(std::span<const Card> cards, std::span<const std::size_t> positions) {
  CardMask m = 0;
  for (std::size_t p : positions) m |= cards[p].bit();
  return m;
}

// Runs `fn(hole positions, board positions, value)` over every Omaha
// candidate, hole pairs outer, board triples inner.
template <class Fn>
void for_each_omaha(std::span<const Card> hole, std::span<const Card> board, Fn&& fn) {
  for (Combinations h(hole.size(), 2); !h.done(); h.next()) {
    const CardMask hm = mask_at(hole, h.positions());
    for (Combinations b(board.size(), 3); !b.done(); b.next()) {
      fn(h.positions(), b.positions(), evaluate(hm | mask_at(board, b.positions())));
    }
  }
}

// The value of a set holding a flush, a straight, or three or more cards of
// a rank: the rules from the straight flush down, first match wins.
HandValue made_hand(std::uint64_t lanes, std::uint64_t flushes, unsigned any, unsigned pairs, unsigned three_plus,
                    unsigned four) {
  // The first suit, clubs to spades, with five or more cards.
  const unsigned flush_ranks = flushes ? (lanes >> (std::countr_zero(flushes) & ~15)) & 0x1FFF : 0;
  if (flush_ranks) {
    if (const unsigned top = kRanks.straight[flush_ranks]) return make(straight_flush, top - 1);
  }
  if (four) {
    // The lowest quads rank: only a set of eight or more cards has two.
    const unsigned q = static_cast<unsigned>(std::countr_zero(four));
    return make(four_of_a_kind, q) | kickers(any & ~(1u << q), 1);
  }
  const unsigned trips = three_plus & ~four;
  if (trips) {
    const unsigned t = highest(trips);
    const unsigned other_trips = trips & ~(1u << t);
    if (other_trips || pairs) {
      unsigned pair_part = other_trips ? highest(other_trips) : 0;
      if (pairs && highest(pairs) > pair_part) pair_part = highest(pairs);
      return make(full_house, t) | pair_part << 12;
    }
  }
  if (flush_ranks) return make(flush, 0) | kRanks.top5[flush_ranks];
  if (const unsigned top = kRanks.straight[any]) return make(straight, top - 1);
  // Nothing else is left: one trips rank and no pair.
  const unsigned t = highest(trips);
  return make(three_of_a_kind, t) | kickers(any & ~(1u << t), 2);
}

}  // namespace

HandValue detail::evaluate_by_rules(CardMask cards) {
  const std::uint64_t lanes = suit_lanes(cards);
  // Clubs with diamonds and hearts with spades side by side, then the two
  // halves together: lane 0 ends up holding the ranks with one card or more,
  // two or more, three or more, and four.
  const std::uint64_t both = lanes & (lanes >> 16), either = lanes | (lanes >> 16);
  const unsigned any = (either | either >> 32) & 0x1FFF;
  const unsigned two_plus = ((either & either >> 32) | both | both >> 32) & 0x1FFF;
  const unsigned three_plus = ((both & either >> 32) | (either & both >> 32)) & 0x1FFF;
  const unsigned pairs = two_plus & ~three_plus;
  const std::uint64_t flushes = flush_lanes(lanes);
  if (flushes | three_plus | kRanks.straight[any]) {
    return made_hand(lanes, flushes, any, pairs, three_plus, (both & both >> 32) & 0x1FFF);
  }
  const HandValue top_pairs = kRanks.top5[pairs];
  const unsigned p0 = top_pairs >> 16, p1 = (top_pairs >> 12) & 0xF;
  if (pairs & (pairs - 1)) {
    // The kicker: the highest other rank, below the pairs' nibbles.
    return two_pair << 20 | (top_pairs & 0xFF000) | ((kRanks.top5[any & ~(1u << p0) & ~(1u << p1)] >> 8) & 0xF00);
  }
  if (pairs) return one_pair << 20 | p0 << 16 | ((kRanks.top5[any & ~(1u << p0)] >> 4) & 0xFFF0);
  return kRanks.top5[any];
}

namespace {

// Every set of up to seven cards without a flush, one per distinct count of
// cards per rank: `fn(rank counts, cards)`. Each rank's cards take the next
// suits in turn, so no suit holds more than two of the seven.
template <class Fn>
void for_each_rank_count(Fn&& fn) {
  const auto visit = [&](auto& self, unsigned rank, unsigned left, std::uint64_t counts, CardMask cards,
                         unsigned next_suit) -> void {
    if (rank == 13) return fn(counts, cards);
    for (unsigned n = 0; n <= std::min(4u, left); ++n) {
      self(self, rank + 1, left - n, counts | std::uint64_t{n} << (4 * rank), cards, next_suit + n);
      cards |= CardMask{1} << (4 * rank + (next_suit + n) % 4);
    }
  };
  visit(visit, 0, 7, 0, 0, 0);
}

// Places every rank count in the table under `multiplier`, bucket by bucket
// from the fullest, each at the first displacement where all its counts land
// on free slots or on slots holding their own value. False when two counts
// of different values cannot be told apart under this multiplier.
bool build_count_hash(detail::CountHash& t, std::uint64_t multiplier) {
  using H = detail::CountHash;
  constexpr std::size_t kSlots = std::size_t{1} << H::slot_bits;
  constexpr HandValue kFree = ~HandValue{0};  // no hand has this value
  struct Key {
    std::uint32_t base;
    HandValue value;
  };
  std::vector<std::vector<Key>> buckets(std::size_t{1} << H::bucket_bits);
  for_each_rank_count([&](std::uint64_t counts, CardMask cards) {
    const std::uint64_t h = counts * multiplier;
    const auto base = static_cast<std::uint32_t>((h >> (64 - H::bucket_bits - H::slot_bits)) & (kSlots - 1));
    buckets[h >> (64 - H::bucket_bits)].push_back({base, detail::evaluate_by_rules(cards)});
  });
  std::vector<std::uint32_t> order(buckets.size());
  for (std::uint32_t b = 0; b < order.size(); ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return buckets[a].size() > buckets[b].size(); });

  std::vector<HandValue> slots(kSlots, kFree);
  std::vector<std::uint32_t> taken;
  for (std::uint32_t b : order) {
    const std::vector<Key>& keys = buckets[b];
    if (keys.empty()) break;
    bool placed = false;
    for (std::uint32_t d = 0; d < kSlots && !placed; ++d) {
      taken.clear();
      placed = true;
      for (const Key& k : keys) {
        HandValue& s = slots[k.base ^ d];
        if (s == kFree) {
          s = k.value;
          taken.push_back(k.base ^ d);
        } else if (s != k.value) {
          placed = false;
          break;
        }
      }
      if (!placed) {
        for (std::uint32_t s : taken) slots[s] = kFree;
      } else {
        t.displacement[b] = d;
      }
    }
    if (!placed) return false;
  }
  t.multiplier = multiplier;
  std::copy(slots.begin(), slots.end(), t.value.begin());
  return true;
}

}  // namespace

detail::CountHash detail::count_hash;

namespace {

// Fills count_hash with the first multiplier of a fixed sequence that gives
// a table: the first one does today, the rest are there should the table's
// sizes change.
const bool kCountHashBuilt = [] {
  std::uint64_t m = 0x9E3779B97F4A7C15ull;
  while (!build_count_hash(detail::count_hash, m | 1)) m = m * 0x5851F42D4C957F2Dull + 0x14057B7EF767814Full;
  return true;
}();

}  // namespace

HandValue evaluate_cards(std::span<const Card> cards) { return evaluate(cards::mask(cards)); }

std::string describe(HandValue v) {
  const unsigned t = (v >> 16) & 0xF, s = (v >> 12) & 0xF;
  std::string out;
  auto add = [&out](std::string_view part) -> std::string& { return out.append(part); };
  switch (category(v)) {
    case high_card: add(cards::rank_name(t)).append(" High"); break;
    case one_pair: add("Pair of ").append(cards::rank_plural(t)); break;
    case two_pair:
      add("Two Pair, ").append(cards::rank_plural(t)).append(" and ").append(cards::rank_plural(s));
      break;
    case three_of_a_kind: add("Three of a Kind, ").append(cards::rank_plural(t)); break;
    case straight: add("Straight, ").append(cards::rank_name(t)).append(" high"); break;
    case flush: add("Flush, ").append(cards::rank_name(t)).append(" high"); break;
    case full_house:
      add("Full House, ").append(cards::rank_plural(t)).append(" over ").append(cards::rank_plural(s));
      break;
    case four_of_a_kind: add("Four of a Kind, ").append(cards::rank_plural(t)); break;
    default:
      if (t == 12) add("Royal Flush");
      else add("Straight Flush, ").append(cards::rank_name(t)).append(" high");
  }
  return out;
}

std::vector<unsigned> top_ranks(RankMask ranks, std::size_t n) {
  std::vector<unsigned> out;
  unsigned left = ranks;
  while (out.size() < n && left != 0) {
    out.push_back(highest(left));
    left ^= 1u << out.back();
  }
  return out;
}

std::vector<std::vector<std::size_t>> combinations(std::size_t n, std::size_t k) {
  std::vector<std::vector<std::size_t>> out;
  for (Combinations c(n, k); !c.done(); c.next()) out.emplace_back(c.positions().begin(), c.positions().end());
  return out;
}

BestHand best_holdem(std::span<const Card> cards) {
  if (cards.size() <= 5) return {evaluate_cards(cards), std::vector<Card>(cards.begin(), cards.end())};
  HandValue best = 0;
  std::array<std::size_t, 5> best_pos{};
  bool found = false;
  for (Combinations c(cards.size(), 5); !c.done(); c.next()) {
    const HandValue v = evaluate(mask_at(cards, c.positions()));
    if (!found || v > best) {
      found = true;
      best = v;
      std::copy(c.positions().begin(), c.positions().end(), best_pos.begin());
    }
  }
  BestHand out{best, {}};
  for (std::size_t p : best_pos) out.cards.push_back(cards[p]);
  return out;
}

BestHand best_omaha(std::span<const Card> hole, std::span<const Card> board) {
  BestHand out;
  bool found = false;
  for_each_omaha(hole, board, [&](auto h, auto b, HandValue v) {
    if (found && v <= out.value) return;
    found = true;
    out.value = v;
    out.cards = {hole[h[0]], hole[h[1]], board[b[0]], board[b[1]], board[b[2]]};
  });
  return out;
}

HandValue best_omaha_value(std::span<const Card> hole, std::span<const Card> board) {
  HandValue best = 0;
  if (hole.size() > 5 || board.size() > 5) {
    for_each_omaha(hole, board, [&](auto, auto, HandValue v) { best = v > best ? v : best; });
    return best;
  }
  // The usual sizes: the masks of the hole pairs and board triples once,
  // then one evaluation per candidate (60 with four hole cards and a full
  // board), as the bots' simulations run it thousands of times.
  std::array<CardMask, 10> pairs{}, triples{};
  std::size_t n_pairs = 0, n_triples = 0;
  for (Combinations h(hole.size(), 2); !h.done(); h.next()) pairs[n_pairs++] = mask_at(hole, h.positions());
  for (Combinations b(board.size(), 3); !b.done(); b.next()) triples[n_triples++] = mask_at(board, b.positions());
  for (std::size_t i = 0; i < n_pairs; ++i) {
    for (std::size_t j = 0; j < n_triples; ++j) best = std::max(best, evaluate(pairs[i] | triples[j]));
  }
  return best;
}

HandValue best_value(bool omaha, std::span<const Card> hole, std::span<const Card> board) {
  if (omaha) return best_omaha_value(hole, board);
  return evaluate(cards::mask(hole) | cards::mask(board));
}

}  // namespace qev::poker::eval
