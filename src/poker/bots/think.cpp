#include "poker/bots/think.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qev::poker::bots {
namespace {

// A uniform draw strictly inside (0, 1): the middle of one of a million
// steps, so that its logarithm is finite.
double uniform(FairStream& stream) { return (stream.below(1000000) + 0.5) / 1000000; }

// The load of a decision and its constants: how often it is played quickly
// (q) or after a long think (v), and its base time in ms (t).
struct Load {
  double o, v, q, t;
};

}  // namespace

std::uint64_t think_time_ms(const BotView& view, Level level, const BotProfile& profile, Act action,
                            std::uint64_t amount, FairStream& stream) {
  const ViewPlayer me = view.me();
  const double behind = static_cast<double>(me.behind), bet = static_cast<double>(me.bet);
  const double pot = static_cast<double>(view.pot());
  const double x = static_cast<double>(view.legal.call);
  const double k = static_cast<double>(view.others_in());
  const double g0 = std::min(x / std::max(behind, 1.0), 1.0);
  const double g1 = std::min(x / std::max(pot, 1.0), 2.0);
  const double s = THINK_STREET_WEIGHTS[static_cast<std::size_t>(view.street)];
  const double c = 0.06 * std::max(k - 1, 0.0);

  Load load{};
  switch (action) {
    case Act::fold:
      load = view.street == Street::preflop ? Load{0.12 + 0.3 * g0 + 0.25 * g1, 0.3, 2.2, 620}
                                            : Load{s + 0.35 + 0.6 * g0 + 0.5 * g1, 0.8, 1.3, 950};
      break;
    case Act::check: load = {0.6 * s + 0.25 + c, 0.4, 1.8, 800}; break;
    case Act::call: load = {s + 0.5 + 1.3 * g0 + 0.55 * g1 + c, 1.3, 1.0, 1150}; break;
    case Act::raise: {
      const double to = static_cast<double>(amount);
      const double a0 = std::min(to / std::max(behind + bet, 1.0), 1.0);
      const double a1 = std::min(std::max(to - bet, 0.0) / std::max(pot, 1.0), 3.0);
      load = {s + 0.55 + 0.7 * a0 + 0.3 * a1 + c, 1.1, 0.7, 1400};
      break;
    }
    case Act::all_in: load = {s + 0.85 + 0.6 * g0 + c, 1.6, 0.6, 1650}; break;
  }

  const double u1 = uniform(stream), u2 = uniform(stream);
  const double z = std::sqrt(-2 * std::log(u1)) * std::cos(2 * std::numbers::pi * u2);
  double t = (0.55 + load.o) * load.t * level_params(level).think_pace * profile.pace * std::exp(0.38 * z);

  // First to act on a new street: a look at the new cards.
  const bool street_opened = std::none_of(view.actions.begin(), view.actions.end(),
                                          [&](const ActionRecord& a) { return a.street == view.street; });
  if (view.street != Street::preflop && street_opened) t += 350 + 750 * uniform(stream);

  const double u4 = uniform(stream);
  if (load.q * profile.quick > u4) {
    t = 450 + 500 * uniform(stream);
  } else if (u4 > 1 - load.v * profile.tank) {
    t += 2500 + (std::min(load.o, 1.8) + 0.4) * 6000 * uniform(stream);
  }
  // A negative or undefined time counts as none.
  const double ms = t > 0 ? std::trunc(t) : 0;
  return static_cast<std::uint64_t>(std::clamp(ms, 450.0, 13000.0));
}

}  // namespace qev::poker::bots
