#include "poker/bots/think.hpp"

#include <gtest/gtest.h>

#include "poker/table_script.hpp"
#include "poker/seeds.hpp"

namespace qev::poker::bots {
namespace {

using poker::testing::filled_seed;

using poker::testing::rules;
using poker::testing::Table;

// The big blind's view at the turn of a heads-up hand, first to act there.
BotView turn_view() {
  Table t(rules(5, 10, 2), {{0, 1000}, {1, 1000}});
  t.start({"Ah Kh", "Qc Qd"}, "2h 7h 9c 3s Kd");
  t.act(0, Act::call);
  t.act(1, Act::check);
  t.act(1, Act::check);
  t.act(0, Act::check);
  return *view_for_seat(t.game, 1);
}

TEST(ThinkTime, StaysWithinItsBounds) {
  BotView view = turn_view();
  view.actions.push_back({ActionKind::check, 0, 0, 0, Street::turn});  // no look at the new card
  BotProfile slow = DEFAULT_PROFILE, fast = DEFAULT_PROFILE, snappy = DEFAULT_PROFILE;
  slow.pace = 1e6;
  slow.quick = 0;
  fast.pace = fast.quick = fast.tank = 0;
  snappy.quick = 1e9;  // always a quick play
  for (std::uint8_t b = 0; b < 40; ++b) {
    FairStream s1(filled_seed(b)), s2(filled_seed(b)), s3(filled_seed(b));
    EXPECT_EQ(think_time_ms(view, Level::genius, slow, Act::all_in, 0, s1), 13000u);
    EXPECT_EQ(think_time_ms(view, Level::rookie, fast, Act::fold, 0, s2), 450u);
    const std::uint64_t quick = think_time_ms(view, Level::shark, snappy, Act::raise, 500, s3);
    EXPECT_GE(quick, 450u);
    EXPECT_LE(quick, 950u);
  }
}

TEST(ThinkTime, TheFirstToActOnAStreetLooksAtTheCards) {
  // With no quick plays and no long thinks, the only difference is the look
  // at the new card: 350 to 1100 ms more, drawn third.
  BotProfile steady = DEFAULT_PROFILE;
  steady.quick = steady.tank = 0;
  const BotView first = turn_view();
  BotView second = first;
  second.actions.push_back({ActionKind::check, 0, 0, 0, Street::turn});
  for (std::uint8_t b = 0; b < 40; ++b) {
    FairStream s1(filled_seed(b)), s2(filled_seed(b));
    const auto looked = static_cast<std::int64_t>(think_time_ms(first, Level::hard, steady, Act::check, 0, s1));
    const auto plain = static_cast<std::int64_t>(think_time_ms(second, Level::hard, steady, Act::check, 0, s2));
    if (looked == 13000 || plain == 450) continue;  // clamped
    EXPECT_GE(looked - plain, 349);
    EXPECT_LE(looked - plain, 1101);
  }
}

// The times were also computed with a separate Python script (hashlib for
// the stream) from the same rule.
TEST(ThinkTime, StableForAFixedSeed) {
  const BotView view = turn_view();
  const struct {
    Act action;
    std::uint64_t amount;
    Level level;
    const char* profile;
    std::uint64_t ms;
  } cases[] = {
      {Act::fold, 0, Level::rookie, "Blaze", 964},  {Act::call, 0, Level::regular, "Moss", 5453},
      {Act::raise, 120, Level::hard, "Ace", 3575},   {Act::all_in, 0, Level::genius, "Dusk", 3153},
      {Act::check, 0, Level::shark, "Bot", 1618},
  };
  std::uint8_t b = 70;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    FairStream s(filled_seed(b++));
    EXPECT_EQ(think_time_ms(view, c.level, profile_named(c.profile), c.action, c.amount, s), c.ms);
  }
}

}  // namespace
}  // namespace qev::poker::bots
