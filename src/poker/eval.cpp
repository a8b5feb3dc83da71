#include "poker/eval.hpp"

#include <bit>

namespace qev::poker::eval {
namespace {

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

constexpr unsigned highest(unsigned ranks) { return 31u - static_cast<unsigned>(std::countl_zero(ranks)); }

// The top rank of the highest straight in `ranks` (the Ace also counting
// below the Two), or -1 when there is none.
constexpr int straight_top(unsigned ranks) {
  const unsigned e = (ranks << 1) | ((ranks >> 12) & 1u);
  const unsigned runs = e & (e >> 1) & (e >> 2) & (e >> 3) & (e >> 4);
  return runs ? static_cast<int>(highest(runs)) + 3 : -1;
}

// Up to n of the highest ranks as nibbles, the first at bits 16-19.
constexpr HandValue top_nibbles(unsigned ranks, int n, int shift = 16) {
  HandValue v = 0;
  for (; n > 0 && ranks != 0 && shift >= 0; --n, shift -= 4) {
    const unsigned r = highest(ranks);
    v |= HandValue{r} << shift;
    ranks ^= 1u << r;
  }
  return v;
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

}  // namespace

HandValue evaluate(CardMask cards) {
  const std::uint64_t lanes = suit_lanes(cards);
  const unsigned c = lanes & 0x1FFF, d = (lanes >> 16) & 0x1FFF;
  const unsigned h = (lanes >> 32) & 0x1FFF, s = (lanes >> 48) & 0x1FFF;
  const unsigned any = c | d | h | s;
  const unsigned two_plus = (c & d) | (c & h) | (c & s) | (d & h) | (d & s) | (h & s);
  const unsigned three_plus = (c & d & (h | s)) | (h & s & (c | d));
  const unsigned four = c & d & h & s;
  const unsigned trips = three_plus & ~four;
  const unsigned pairs = two_plus & ~three_plus;

  // The first suit, clubs to spades, with five or more cards.
  const std::uint64_t flushes = flush_lanes(lanes);
  const unsigned flush_ranks = flushes ? (lanes >> (std::countr_zero(flushes) & ~15)) & 0x1FFF : 0;
  if (flush_ranks) {
    if (const int top = straight_top(flush_ranks); top >= 0) return make(straight_flush, static_cast<unsigned>(top));
  }
  if (four) {
    // The lowest quads rank: only a set of eight or more cards has two.
    const unsigned q = static_cast<unsigned>(std::countr_zero(four));
    return make(four_of_a_kind, q) | top_nibbles(any & ~(1u << q), 1, 12);
  }
  if (trips) {
    const unsigned t = highest(trips);
    const unsigned other_trips = trips & ~(1u << t);
    if (other_trips || pairs) {
      unsigned pair_part = other_trips ? highest(other_trips) : 0;
      if (pairs && highest(pairs) > pair_part) pair_part = highest(pairs);
      return make(full_house, t) | pair_part << 12;
    }
  }
  if (flush_ranks) return make(flush, 0) | top_nibbles(flush_ranks, 5);
  if (const int top = straight_top(any); top >= 0) return make(straight, static_cast<unsigned>(top));
  if (trips) {
    const unsigned t = highest(trips);
    return make(three_of_a_kind, t) | top_nibbles(any & ~(1u << t), 2, 12);
  }
  if (pairs & (pairs - 1)) {
    const unsigned p0 = highest(pairs);
    const unsigned p1 = highest(pairs & ~(1u << p0));
    return make(two_pair, p0) | p1 << 12 | top_nibbles(any & ~(1u << p0) & ~(1u << p1), 1, 8);
  }
  if (pairs) {
    const unsigned p = highest(pairs);
    return make(one_pair, p) | top_nibbles(any & ~(1u << p), 3, 12);
  }
  return top_nibbles(any, 5);
}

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
  for_each_omaha(hole, board, [&](auto, auto, HandValue v) { best = v > best ? v : best; });
  return best;
}

HandValue best_value(bool omaha, std::span<const Card> hole, std::span<const Card> board) {
  if (omaha) return best_omaha_value(hole, board);
  return evaluate(cards::mask(hole) | cards::mask(board));
}

}  // namespace qev::poker::eval
