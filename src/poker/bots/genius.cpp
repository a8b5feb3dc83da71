/*
 * Chooses a bot's action by comparing its hand with estimated opponents. decide sends the genius
 * level to a GeniusTurn and the other levels to the shared level logic. Before the flop the turn
 * weighs the hand's rank among all starting hands against the range each raise suggests; after it,
 * opponent_profiles turns the recorded actions into models and equity_vs_models simulates against
 * hands that fit them. The resulting wish is then mapped onto the legal actions. All these steps
 * share one stream, so the order of the draws is part of the result.
 */
#include "poker/bots/genius.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

#include "poker/bots/equity.hpp"
#include "poker/eval.hpp"

namespace qev::poker::genius {
namespace {

using bots::Decision;

// A uniform draw in [0, 1) in steps of one millionth.
double draw(FairStream& stream) { return stream.below(1000000) / 1000000.0; }

// Limits x to lo..hi as the caller sets them, not always to 0..1.
double clamp01(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

// Gives each of the 169 starting hand classes its place among all hands, 0 for the strongest and 1
// for the weakest. Each class is played against one random hand, the classes are sorted by the
// result, and a class gets the share of the 1326 two-card combinations ahead of it plus half its
// own.
std::array<float, 169> build_preflop_table() {
  struct Entry {
    double equity;
    std::size_t index;
    unsigned combos;
  };
  // The fixed seed makes the table the same on every run. All classes draw from this one stream,
  // so changing the loop order or the number of trials changes the table.
  FairStream stream(fair::test_seed(1852405107));
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < 169; ++i) {
    // Row above column means suited, row below column offsuit, equal a pair. hand_class has to use
    // the same layout, since it indexes the finished table.
    const unsigned row = static_cast<unsigned>(i / 13), col = static_cast<unsigned>(i % 13);
    // The class's representative cards and its number of combinations.
    const auto code = [](unsigned c) { return Card{static_cast<std::uint8_t>(c)}; };
    std::array<Card, 2> hole;
    unsigned combos = 6;  // a pair
    if (row == col) {
      hole = {code(4 * row), code(4 * row + 1)};
    } else if (row > col) {
      hole = {code(4 * row), code(4 * col)};  // suited
      combos = 4;
    } else {
      hole = {code(4 * col), code(4 * row + 1)};  // offsuit
      combos = 12;
    }
    entries.push_back({bots::equity(false, hole, {}, 1, 1200, stream), i, combos});
  }
  // Stable, so that classes with equal estimates keep their index order and the table does not
  // depend on the library's sort.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.equity > b.equity; });
  std::array<float, 169> table{};
  unsigned before = 0;
  for (const Entry& e : entries) {
    // The midpoint of the class: if the strongest class is a pair, it gets (0 + 3) / 1326 =
    // 0.0023, and a pair right after it (6 + 3) / 1326 = 0.0068.
    table[e.index] = static_cast<float>((before + e.combos * 0.5) / 1326);
    before += e.combos;
  }
  return table;
}

// The personality at half strength.
struct HalfPersonality {
  // The factors are neutral at 1 and move halfway towards it, so looseness 1.4 becomes 1.2.
  // Stickiness and trapping are neutral at 0 and are simply halved.
  double looseness, aggression, bluffing, stickiness, trapping, bet_size;
  explicit HalfPersonality(const bots::HandPersonality& s)
      : looseness(1 + (s.looseness - 1) / 2),
        aggression(1 + (s.aggression - 1) / 2),
        bluffing(1 + (s.bluffing - 1) / 2),
        stickiness(s.stickiness / 2),
        trapping(s.trapping / 2),
        bet_size(1 + (s.bet_size - 1) / 2) {}
};

// What the genius wants to do, before it is mapped onto what is allowed.
enum class Intent { fold, check, call, raise, all_in };

// The amount counts only for Intent::raise; decide() takes max_to for an all-in.
struct Choice {
  Intent intent;
  std::uint64_t to = 0;
};

// Works out one decision. It keeps references to the view and the stream, so both have to outlive
// it.
class GeniusTurn {
 public:
  GeniusTurn(const BotView& view, const bots::HandPersonality& style, FairStream& stream)
      : v_(view), legal_(view.legal), half_(style), stream_(stream) {}

  // Maps the wish onto what is legal: a fold becomes a check when checking is free, and a raise
  // that is not allowed becomes a check or else a call. A raise that reaches max_to is sent as
  // all_in.
  Decision decide() {
    const Choice choice = v_.street == Street::preflop ? preflop() : postflop();
    switch (choice.intent) {
      case Intent::fold:
      case Intent::check: return legal_.can_check ? Decision{Act::check} : Decision{Act::fold};
      case Intent::call: return {Act::call};
      case Intent::raise:
      case Intent::all_in:
        if (!legal_.can_raise) return legal_.can_check ? Decision{Act::check} : Decision{Act::call};
        if (choice.intent == Intent::all_in || choice.to >= legal_.max_to) return {Act::all_in, legal_.max_to};
        return {Act::raise, choice.to};
    }
    return {Act::fold};
  }

 private:
  // A raise of about `x`: 93% to 107% of it, within the legal range.
  Choice raise(double x) { return {Intent::raise, bots::clamp_raise(x * (0.93 + 0.14 * draw(stream_)), legal_)}; }

  double equity_against(std::span<const OpponentModel> models, std::uint64_t trials) {
    return equity_vs_models(v_.is_omaha(), v_.hole, v_.board, models, trials, stream_);
  }

  Choice preflop();
  Choice postflop();

  const BotView& v_;
  const Legal& legal_;
  HalfPersonality half_;
  FairStream& stream_;
};

// Strength s runs the other way from what one may expect: smaller is better, and s <= 0.12 means
// the top 12% of hands. The cases are tried in order: short stack, one raise, several raises, a
// free check, and an unraised pot.
Choice GeniusTurn::preflop() {
  const double pot = static_cast<double>(v_.pot());
  const ViewPlayer me = v_.me();
  const double c = static_cast<double>(legal_.call);
  const std::uint64_t bb = std::max<std::uint64_t>(v_.big_blind, 1);
  const double bbd = static_cast<double>(bb);
  const std::uint64_t n = v_.others_in();
  const bool last = bots::acts_last(v_);

  // Players acting after the bot before the flop, from its place in the
  // dealing order (which starts at the small blind).
  std::uint64_t after = 1;
  // Place 0 is the small blind, with only the big blind behind it, and place 1 the big blind, with
  // nobody. With six dealt, place 2 has 6 - 2 + 1 = 5 players behind it and place 5 has 2, the
  // blinds.
  const std::uint64_t dealt = v_.players.size();
  for (std::uint64_t p = 0; p < dealt; ++p) {
    if (v_.players[p].seat == v_.seat) after = p == 0 ? 1 : p == 1 ? 0 : dealt - p + 1;
  }
  const bool first_in_order = !v_.players.empty() && v_.players[0].seat == v_.seat;
  const std::uint64_t w = std::min(n, after);
  const double s = preflop_strength(v_.is_omaha(), v_.hole);
  const bool premium = s <= 0.12;

  // The pointers refer to the view's action list. The call counter takes every call before the
  // flop, also those made after a raise.
  std::vector<const ActionRecord*> raises;
  std::uint64_t limpers = 0;
  for (const ActionRecord& a : v_.actions) {
    if (a.street != Street::preflop) continue;
    if (a.kind == ActionKind::raise) raises.push_back(&a);
    if (a.kind == ActionKind::call) ++limpers;
  }
  const double calls = static_cast<double>(limpers);

  if (v_.limit == Limit::no_limit) {
    // Short stacks push or fold.
    std::uint64_t deepest = 0;
    for (const ViewPlayer& p : v_.players) {
      if (p.seat != v_.seat && !p.folded) deepest = std::max(deepest, p.behind + p.bet);
    }
    // Only chips that an opponent can match count: 30 big blinds against a deepest opponent with
    // 10 are worth 10, which is push-or-fold territory.
    const double effective = static_cast<double>(std::min(me.behind + me.bet, deepest)) / bbd;
    if (effective <= 12) {
      if (!raises.empty()) {
        // Without a board, equity_vs_models tests a sample against the range only, so the other
        // two values of the model play no part here or in the cases below.
        const OpponentModel raiser{std::max(range_of(v_, raises.back()->seat), 0.08), 0, 2};
        const double e = equity_against({&raiser, 1}, 400);
        if (e > c / std::max(pot + c, 1.0) + 0.02) {
          return premium && legal_.can_raise ? Choice{Intent::all_in} : Choice{Intent::call};
        }
        return {Intent::fold};
      }
      // Pushes fewer hands with a deeper stack or more players behind. With 10 big blinds and w =
      // 3 the width is (0.95 - 0.35) x 0.62 x 0.62 = 0.23, so the top 23% go all in.
      double width = clamp01(0.95 - 0.05 * (effective - 3), 0.3, 0.95) *
                     std::pow(0.62, static_cast<double>(w > 1 ? w - 1 : 0));
      width = std::max(width, 0.04);
      return s <= width ? Choice{Intent::all_in} : Choice{Intent::fold};
    }
  }

  const double odds = c / (pot + c);
  if (raises.size() == 1) {
    const ActionRecord& raise_action = *raises[0];
    const double r = range_of(v_, raise_action.seat);
    // Against a raiser with range 0.18 this is 0.04: hands up to 0.04 reraise for value, and hands
    // from 0.08 to 0.12 sometimes as a bluff. Those in between are good enough to go on to the
    // call test.
    const double t3 = std::max(0.22 * r, 0.025);
    // Adds one raise size for each caller: last to act, against a raise to 60 with one call, it is
    // (3 + 1) x 60 = 240.
    const double reraise = ((last ? 3.0 : 3.6) + calls) * static_cast<double>(raise_action.to);
    if (s <= t3) return raise(reraise);
    if (2 * t3 < s && s <= 3 * t3 && std::min(half_.bluffing * 0.5, 0.9) > draw(stream_)) return raise(reraise);
    const OpponentModel raiser{std::max(r, 0.05), 0, 2};
    const double e = equity_against({&raiser, 1}, 400);
    // Each opponent beyond the first asks for 4% more equity. With two opponents, no stickiness
    // and the last turn, the bot calls when e exceeds the odds by 0.08 - 0.07 = 0.01.
    const double margin = 0.04 + 0.04 * static_cast<double>(n > 1 ? n - 1 : 0);
    return half_.stickiness + (last ? 0.07 : 0.03) + e > odds + margin ? Choice{Intent::call} : Choice{Intent::fold};
  }
  if (raises.size() >= 2) {
    const ActionRecord& raise_action = *raises.back();
    const double r = range_of(v_, raise_action.seat);
    if (s <= 0.025) return raise(2.4 * static_cast<double>(raise_action.to));
    const OpponentModel raiser{std::max(r, 0.02), 0, 2};
    const double e = equity_against({&raiser, 1}, 400);
    // Needs both a top 9% hand and the price. The simulation above has run in either case, so its
    // draws are spent even when s alone means a fold.
    return s <= 0.09 && e > odds + 0.05 ? Choice{Intent::call} : Choice{Intent::fold};
  }
  if (legal_.can_check) {  // the big blind's option
    return premium ? raise((calls + 3.5) * bbd) : Choice{Intent::check};
  }
  // Callers already in the pot narrow the opening range: two scale it by 0.64, and from four on
  // the factor stays at 0.45. The index stops at 6, the widest table entry used.
  const double width = std::min(half_.looseness * GENIUS_WIDTHS[std::min<std::uint64_t>(w, 6)], 0.85) *
                       std::max(1 - 0.18 * calls, 0.45);
  if (s <= width) return raise(((first_in_order ? 3.0 : 2.5) + calls) * bbd);
  // A hand somewhat too weak to raise may still join earlier callers, but only from the last place
  // and for at most one big blind.
  if (limpers > 0 && s <= 1.7 * width && last && bb >= legal_.call) return {Intent::call};
  return {Intent::fold};
}

// Compares the equity e with a betting threshold when checking is free, and with the pot odds when
// facing a bet.
Choice GeniusTurn::postflop() {
  const double pot = static_cast<double>(v_.pot());
  const ViewPlayer me = v_.me();
  const double own_bet = static_cast<double>(me.bet);
  const double c = static_cast<double>(legal_.call);
  const double spr = static_cast<double>(me.behind) / std::max(pot, 1.0);
  const std::vector<OpponentModel> models = opponent_profiles(v_);
  const double k = static_cast<double>(models.size());
  const double e = equity_against(models, 700);
  const bool has_draw = hand_strength(v_.is_omaha(), v_.hole, v_.board).second;
  const bool river = v_.street == Street::river, flop = v_.street == Street::flop;
  const double street_factor = flop ? 0.55 : v_.street == Street::turn ? 0.66 : 0.75;

  const ActionRecord* last_preflop_raise = nullptr;
  for (const ActionRecord& a : v_.actions) {
    if (a.street == Street::preflop && a.kind == ActionKind::raise) last_preflop_raise = &a;
  }
  const bool aggressor = last_preflop_raise && last_preflop_raise->seat == v_.seat;

  double size = half_.bet_size * street_factor;
  // Reads size when it is called, so the river changes to 1.1 below take effect. On a flop with a
  // pot of 100, no bets and neutral style it aims at 55, which raise() spreads to about 51 to 59.
  auto bet = [&] { return raise(own_bet + c + size * (pot + c)); };

  if (legal_.can_check) {
    // One opponent needs 0.62 and three need 0.66 + 0.12 = 0.78, since more hands can hold
    // something better. Aggression 1.5 lowers either by 0.04.
    const double threshold = (k < 2 ? 0.62 : 0.66 + 0.04 * k) - 0.08 * (half_.aggression - 1);
    if (e >= threshold) {
      if (flop && e > 0.9 && std::max(half_.trapping, 0.2) > draw(stream_)) return {Intent::check};
      if (spr < 1.2) return {Intent::all_in};
      if (river && 0.5 > draw(stream_)) size = 1.1;
      return bet();
    }
    if (river && 0.3 > draw(stream_)) size = 1.1;
    if (e < 0.5 && (aggressor || river || has_draw)) {
      // size / (2 x size + 1) is the share of the final pot a caller pays, so larger bets are
      // bluffed more often. At size 0.75 it is 0.3; the preflop raiser gets 0.45, and against two
      // opponents 0.16.
      const double chance = half_.bluffing * size / (2 * size + 1) * (aggressor ? 1.5 : 0.7) * (k >= 2 ? 0.35 : 1.0);
      if (chance > draw(stream_)) return bet();
    }
    return {Intent::check};
  }

  const double odds = c / (pot + c);
  if (legal_.can_raise && e >= 0.8) {
    if (spr < 1.5) return {Intent::all_in};
    return raise(own_bet + c + 0.8 * (pot + c));
  }
  const double slack = has_draw && !river ? 0.05 : 0;
  if (has_draw && flop && k < 2 && legal_.can_raise && e > 0.3 && 0.12 > draw(stream_)) {
    return raise(own_bet + c + 0.75 * (pot + c));  // a semi-bluff
  }
  // With 150 in the pot and 50 to call the odds are 50 / 200 = 0.25, so the bot needs 0.265, or
  // 0.215 with a draw still to come.
  if (half_.stickiness + slack + e >= 0.015 + odds) return {Intent::call};
  // For a price of a third of the pot or less, half of the slightly short hands call too; in the
  // same example those above 0.2.
  if (pot >= 3 * c && e > 0.8 * odds && 0.5 > draw(stream_)) return {Intent::call};
  return {Intent::fold};
}

// Whether a sampled hand fits what the model's action after the flop says.
bool fits_action(const OpponentModel& m, unsigned category, bool has_draw, FairStream& stream) {
  double keep = 1;  // 1: kept without a draw
  switch (m.class_) {
    case 0:  // raised
      if (category >= eval::two_pair) keep = 1;
      else if (category == eval::one_pair) keep = 0.75;
      else keep = has_draw ? 0.7 : m.aggression;
      break;
    case 1:  // called
      keep = category >= eval::one_pair ? 1 : has_draw ? 0.85 : 0.3;
      break;
    default:  // neither
      keep = category <= eval::one_pair ? 1 : 0.55;
      break;
  }
  // A hand with keep 1 passes without touching the stream.
  return keep >= 1 || keep > draw(stream);
}

}  // namespace

// The first call runs 169 x 1200 trials and is much slower than the later ones, which return the
// finished table.
const std::array<float, 169>& preflop_table() {
  static const std::array<float, 169> table = build_preflop_table();
  return table;
}

// Ace-King suited is 12 x 13 + 11 = 167, offsuit 11 x 13 + 12 = 155.
std::size_t hand_class(Card a, Card b) {
  const unsigned hi = std::max(a.rank(), b.rank()), lo = std::min(a.rank(), b.rank());
  if (hi == lo || a.suit() == b.suit()) return hi * 13 + lo;
  return lo * 13 + hi;
}

// Two Hold'em cards use the table. Other hands get points for high cards, pairs, suits and
// connected ranks, and the sum is turned round so that smaller is again better. Ace-Ace-King-King
// in two suits scores 0.268 + 0.388 + 0.2 + 0.05 = 0.906 and returns 0.094.
double preflop_strength(bool omaha, std::span<const Card> hole) {
  if (!omaha && hole.size() == 2) return preflop_table()[hand_class(hole[0], hole[1])];
  double score = 0;
  std::array<unsigned, 13> per_rank{};
  std::array<unsigned, 4> per_suit{};
  std::array<bool, 4> suit_ace{};
  unsigned ranks = 0;
  for (Card c : hole) {
    score += 0.07 * c.rank() / 12;
    ++per_rank[c.rank()];
    ++per_suit[c.suit()];
    if (c.rank() == 12) suit_ace[c.suit()] = true;
    ranks |= 1u << c.rank();
  }
  for (unsigned r = 0; r < 13; ++r) {
    if (per_rank[r] >= 2) score += 0.06 + 0.14 * r / 12;
    // A third card of a rank takes away an out for the hand itself, so it costs most of what the
    // pair earned.
    if (per_rank[r] >= 3) score -= 0.12;
  }
  for (unsigned s = 0; s < 4; ++s) {
    if (per_suit[s] >= 2) score += suit_ace[s] ? 0.06 + 0.04 : 0.06;
  }
  int connected = 0;  // the most distinct ranks in five in a row, Two..Six up to Ten..Ace
  for (unsigned start = 0; start <= 8; ++start) {
    connected = std::max(connected, std::popcount(ranks & (0x1Fu << start)));
  }
  score += 0.05 * (connected - 1);
  return 1 - clamp01(score, 0, 1);
}

std::pair<unsigned, bool> hand_strength(bool omaha, std::span<const Card> hole, std::span<const Card> board) {
  if (board.size() < 3) return {0, false};
  const unsigned category = eval::category(eval::best_value(omaha, hole, board));
  if (board.size() >= 5) return {category, false};
  std::array<unsigned, 4> per_suit{};
  std::array<bool, 4> in_hole{};
  unsigned ranks = 0;
  for (Card c : hole) {
    ++per_suit[c.suit()];
    in_hole[c.suit()] = true;
    ranks |= 1u << c.rank();
  }
  for (Card c : board) {
    ++per_suit[c.suit()];
    ranks |= 1u << c.rank();
  }
  bool flush_draw = false;
  // Exactly four, since five is already a flush, and at least one from the hand, so four on the
  // board alone do not count.
  for (unsigned s = 0; s < 4; ++s) flush_draw = flush_draw || (per_suit[s] == 4 && in_hole[s]);
  // Five ranks in a row holding exactly four of the ranks, the Ace also low.
  bool straight_draw = std::popcount(ranks & 0x100Fu) == 4;
  for (unsigned start = 0; start <= 8; ++start) {
    straight_draw = straight_draw || std::popcount(ranks & (0x1Fu << start)) == 4;
  }
  return {category, flush_draw || straight_draw};
}

// Estimates the share of starting hands a player would play the way this one did. Its own counts
// are used from 12 hands on; with fewer, fixed values stand in.
double range_of(const BotView& view, SeatIndex seat) {
  std::optional<double> vpip, pfr;
  if (const auto stats = view.stats_of(seat); stats && stats->hands >= 12) {
    const double hands = stats->hands;
    vpip = clamp01(stats->voluntary / hands, 0.08, 0.9);
    pfr = clamp01(stats->preflop_raised / hands, 0.04, 0.6);
  }
  std::optional<double> width;
  bool called = false, any_raise = false;
  std::uint64_t raises_before = 0;
  for (const ActionRecord& a : view.actions) {
    if (a.street != Street::preflop) continue;
    if (a.kind == ActionKind::raise) {
      if (a.seat == seat) {
        // Each further raise by the same player overwrites the width, so its last one counts. A
        // player who raised 6 of 30 hands gets 0.2 for a first raise and 0.07 for a second.
        width = raises_before == 0 ? pfr.value_or(0.18) : raises_before == 1 ? (pfr ? 0.35 * *pfr : 0.06) : 0.03;
      }
      ++raises_before;
      any_raise = true;
    } else if (a.kind == ActionKind::call && a.seat == seat) {
      called = true;
    }
  }
  if (width) return *width;
  if (called) return any_raise ? (vpip ? std::min(*vpip, 0.4) : 0.3) : vpip.value_or(0.45);
  return 0.85;
}

std::vector<OpponentModel> opponent_profiles(const BotView& view) {
  std::vector<OpponentModel> out;
  for (const ViewPlayer& p : view.players) {
    if (p.folded || p.seat == view.seat) continue;
    OpponentModel m{range_of(view, p.seat), 0.33, 2};
    if (const auto stats = view.stats_of(p.seat)) {
      const double r = stats->postflop_raises, c = stats->postflop_calls;
      // Needs 8 recorded actions before it replaces 0.33: 4 raises and 8 calls give 0.333 x 0.45 +
      // 0.15 = 0.3.
      if (r + c >= 8) m.aggression = clamp01(r / (r + c) * 0.45 + 0.15, 0.15, 0.6);
    }
    for (const ActionRecord& a : view.actions) {
      if (a.street == Street::preflop || a.seat != p.seat) continue;
      if (a.kind == ActionKind::raise) {
        m.class_ = 0;
        // One raise on any later street outweighs calls before or after it, so the search can
        // stop; after a call it has to go on.
        break;
      }
      if (a.kind == ActionKind::call) m.class_ = 1;
    }
    out.push_back(m);
  }
  return out;
}

// Deals each opponent a hand that fits its model, completes the board and scores the bot as
// bots::equity does. Places already dealt stay fixed while later ones are shuffled, so no card is
// dealt twice in a trial.
double equity_vs_models(bool omaha, std::span<const Card> hole, std::span<const Card> board,
                        std::span<const OpponentModel> models, std::uint64_t trials, FairStream& stream) {
  if (models.empty()) return 1.0;
  bots::RemainingDeck deck = bots::remaining_deck(hole, board);
  const std::uint32_t h = static_cast<std::uint32_t>(hole.size());
  const std::uint32_t missing = board.size() < 5 ? static_cast<std::uint32_t>(5 - board.size()) : 0;
  const std::uint64_t need = models.size() * h + missing;
  const double fallback = 1.0 / static_cast<double>(models.size() + 1);
  if (deck.size < need || trials == 0) return fallback;

  auto shuffle = [&](std::uint32_t from, std::uint32_t count) {
    for (std::uint32_t i = from; i < from + count; ++i) {
      std::swap(deck.cards[i], deck.cards[i + stream.below(deck.size - i)]);
    }
  };
  std::array<Card, 5> full_board{};
  std::copy(board.begin(), board.begin() + (5 - missing), full_board.begin());
  double score = 0;
  for (std::uint64_t t = 0; t < trials; ++t) {
    std::uint32_t pos = 0;
    for (const OpponentModel& m : models) {
      // Redraw until the sample fits the model; after 24 misfits the next
      // sample stands untested.
      for (int tests = 0;; ++tests) {
        // A redraw reuses the same places, which puts the rejected cards back among those that can
        // come. The limit bounds the work when a range is so narrow that hardly any hand fits.
        shuffle(pos, h);
        if (tests == 24) break;
        const std::span<const Card> sample(deck.cards.data() + pos, h);
        if (preflop_strength(omaha, sample) > m.range) continue;
        if (board.size() < 3) break;
        // Judged on the real board, not the completed one, because the actions to explain came
        // before the missing cards.
        const auto [category, has_draw] = hand_strength(omaha, sample, board);
        if (fits_action(m, category, has_draw, stream)) break;
      }
      pos += h;
    }
    shuffle(pos, missing);
    std::copy(deck.cards.begin() + pos, deck.cards.begin() + pos + missing, full_board.begin() + (5 - missing));

    const std::span<const Card> shown(full_board);
    const HandValue mine = eval::best_value(omaha, hole, shown);
    HandValue best = 0;
    std::uint64_t ties = 0;
    for (std::size_t k = 0; k < models.size(); ++k) {
      const HandValue v = eval::best_value(omaha, {deck.cards.data() + k * h, h}, shown);
      best = std::max(best, v);
      if (v == mine) ++ties;
    }
    if (best < mine) score += 1;
    else if (best == mine) score += 1.0 / static_cast<double>(ties + 1);
  }
  return score / static_cast<double>(trials);
}

bots::Decision decide(const BotView& view, Level level, const BotProfile& profile, FairStream& stream) {
  const bots::HandPersonality style = bots::hand_personality(profile, view);
  if (level == Level::genius) return GeniusTurn(view, style, stream).decide();
  return bots::decide_by_level(view, level, style, stream);
}

}  // namespace qev::poker::genius
