/*
 * Turns a bot's hand into one betting decision by comparing a noisy strength with thresholds.
 * decide_by_level takes that strength from chen_score for Hold'em before the flop and from
 * simulated equity otherwise, then tries a raise, a check or bet, and last a call or fold. Its
 * style argument has the form hand_personality returns. Draws share one stream and many are
 * short-circuited, so reordering conditions changes later results for the same stream.
 */
#include "poker/bots/strategy.hpp"

#include <algorithm>
#include <cmath>

#include "poker/bots/equity.hpp"

namespace qev::poker::bots {

HandPersonality hand_personality(const BotProfile& p, const BotView& view) {
  HandPersonality s{p.looseness, p.aggression, p.bluffing, p.stickiness, p.trapping, p.bet_size};
  if (p.style == 10) {
    // The mode comes from the table position and blind without a draw, so repeated calls with the
    // same values agree. Button 2, seat 1, big blind 10 gives 9 % 3 = 0, tight; remainder 1 keeps
    // the profile's own values.
    switch ((view.button + 7 * view.seat + view.big_blind % 5) % 3) {
      case 0: s.looseness = 0.7, s.aggression = 0.8, s.bluffing = 0.4, s.trapping = 0.3; break;  // tight
      case 2: s.looseness = 1.7, s.aggression = 1.6, s.bluffing = 2.6, s.trapping = 0; break;     // wild
      default: break;
    }
  }
  return s;
}

double chen_score(Card a, Card b) {
  const unsigned hi = std::max(a.rank(), b.rank()), lo = std::min(a.rank(), b.rank());
  const double value = hi >= 9 ? CHEN_HIGH_CARDS[hi - 9] : (hi + 2) / 2.0;
  // Pairs must return here, since the unsigned gap below would wrap for equal ranks. Twos score 5,
  // aces 20.
  if (hi == lo) return std::max(2 * value, 5.0);
  double score = value;
  if (a.suit() == b.suit()) score += 2;
  const unsigned gap = hi - lo - 1;
  static constexpr double kGapCost[] = {0, 1, 2, 4};
  score -= gap < 4 ? kGapCost[gap] : 5;
  if (gap <= 1 && hi <= 9) score += 1;  // connected, Jack high or lower
  return score;
}

double draw(FairStream& stream) { return stream.below(10000) / 10000.0; }

std::uint64_t clamp_raise(double to, const Legal& legal) {
  double whole = to > 0 ? std::trunc(to) : 0;
  // Converting a double of 2^64 or more to uint64_t is undefined, so the cap comes before the
  // cast.
  whole = std::min(whole, 18446744073709549568.0);  // the largest double below 2^64
  return std::clamp(static_cast<std::uint64_t>(whole), legal.min_to, legal.max_to);
}

Decision decide_by_level(const BotView& view, Level level, const HandPersonality& style, FairStream& stream) {
  const LevelParams& lp = level_params(level);
  const Legal& legal = view.legal;
  const double pot = static_cast<double>(view.pot());
  const std::uint64_t others = view.others_in();
  const double n = static_cast<double>(others);
  const double own_bet = static_cast<double>(view.me().bet);
  const bool last = acts_last(view);
  const bool raised = std::any_of(view.actions.begin(), view.actions.end(),
                                  [](const ActionRecord& a) { return a.kind == ActionKind::raise; });
  const double looseness = std::max(style.looseness, 0.3);

  const double raise_rate = std::min(std::max(lp.raise_base * style.aggression, 0.05), 0.97);
  const double bluff_rate = std::min(lp.bluff_base * style.bluffing, 0.6);
  const double k = lp.strength_scale / looseness;

  double e;
  if (view.variant == Variant::holdem && view.street == Street::preflop) {
    // Aces score 20 and map to 1; seven-two offsuit scores -1.5 and is clamped to 0.
    const double p = view.hole.size() == 2
                         ? std::min(std::max((chen_score(view.hole[0], view.hole[1]) + 1) / 21, 0.0), 1.0)
                         : 0.5;
    // More opponents raise the exponent and shrink e: p = 0.5 against three at looseness 1 gives
    // 0.5^1.7, about 0.31.
    e = std::pow(p, (1 + 0.35 * std::max(n - 1, 0.0)) / looseness);
  } else {
    e = equity(view.is_omaha(), view.hole, view.board, std::max<std::uint64_t>(others, 1), lp.trials, stream);
  }
  if (view.street != Street::preflop && raised) e *= 0.92;
  const double s = std::min(std::max(e + lp.noise * (2 * draw(stream) - 1), 0.0), 1.0);

  const double call = static_cast<double>(legal.call);
  const double odds = legal.call == 0 ? 0 : call / (pot + call);
  const double share = 1 / (n + 1);
  const double bonus = last ? 0.04 : 0;
  // The bars scale with an even share of the pot. With k = 1, one opponent puts strong above 0.95,
  // three put it above 0.475.
  const bool strong = s > 1.9 * share * k;
  const bool good = strong || s > 0.72;
  const bool value = s > 1.25 * share * k;
  auto sized = [&](double fraction) {
    return clamp_raise(own_bet + call + (pot + call) * fraction * (0.85 + 0.3 * draw(stream)), legal);
  };

  // At the 0.97 cap, the bonus for acting last makes this test certain to pass.
  if (legal.can_raise && good && raise_rate + bonus > draw(stream)) {
    // A strong hand may be slow-played, except on the river.
    if (style.trapping > 0 && view.street != Street::river && style.trapping > draw(stream)) {
      return legal.can_check ? Decision{Act::check} : Decision{Act::call};
    }
    const std::uint64_t to = sized(style.bet_size * (s > 0.85 ? 1.0 : 0.66));
    return to < legal.max_to ? Decision{Act::raise, to} : Decision{Act::all_in, to};
  }

  if (legal.can_check) {
    if (!legal.can_raise) return {Act::check};
    const bool bet = (value && raise_rate * 0.7 > draw(stream)) || bluff_rate + bonus > draw(stream);
    if (!bet) return {Act::check};
    return {Act::raise, sized(style.bet_size * 0.5)};
  }

  // Stickiness and looseness lower the price demanded: odds 0.33, shift 0.02, stickiness 0.12 and
  // looseness 1.4 give 0.21.
  const double threshold = odds + lp.call_shift - style.stickiness - 0.05 * (style.looseness - 1);
  if (good || s + bonus > threshold) {
    const bool may_reraise = view.street != Street::preflop && legal.can_raise &&
                             (level == Level::shark || style.bluffing >= 1.5);
    if (may_reraise && bluff_rate * 0.4 > draw(stream)) return {Act::raise, sized(style.bet_size * 0.75)};
    return {Act::call};
  }
  if (odds < 0.15 + 0.1 * std::max(style.looseness - 1, 0.0) && s > 0.6 * share) return {Act::call};
  return {Act::fold};
}

}  // namespace qev::poker::bots
