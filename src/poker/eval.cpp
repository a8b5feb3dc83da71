#include "poker/eval.hpp"

#include <algorithm>
#include <bit>

namespace qev::poker::eval {
namespace {

constexpr unsigned highest(unsigned ranks) { return 31u - static_cast<unsigned>(std::countl_zero(ranks)); }

constexpr detail::RankTables make_rank_tables() {
  detail::RankTables t;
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

}  // namespace

constexpr detail::RankTables detail::kRankTables = make_rank_tables();

namespace {

constexpr const detail::RankTables& kRanks = detail::kRankTables;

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

}  // namespace

HandValue detail::made_hand(std::uint64_t lanes, std::uint64_t flushes, unsigned any, unsigned pairs,
                            unsigned three_plus, unsigned four) {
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
