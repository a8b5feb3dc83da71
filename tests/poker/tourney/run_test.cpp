#include "poker/tourney/fixture.hpp"

#include <chrono>

namespace qev::poker::testing {
namespace {

class TourneyRun : public TourneyTest {};

TEST_F(TourneyRun, Smoke) {
  t = make(small_rules(6));
  reg("m1");
  reg("m2");
  bots(16);
  const auto t0 = std::chrono::steady_clock::now();
  start();
  TickOutput all = until([&] { return t.phase == TourneyPhase::finished; });
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("sim %.1f min, wall %.2f s, results %zu msgs %zu\n", (now - t.rules.start_ms) / 60000.0, s,
              all.results.size(), all.messages.size());
}

}  // namespace
}  // namespace qev::poker::testing
