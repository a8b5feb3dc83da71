/*
 * Checks what bots say at the table: the stock of lines in three tiers (shared, a personality's
 * own, generic by level), the draws maybe_say makes to choose among them, and the trigger
 * chat_trigger derives from a bot's action. Seeding a FairStream from a counter makes the choices
 * repeatable, so a test can search for a key with a wanted first draw, or replay a stream beside
 * the one under test. This ties the tests to the order of draws: the chance first, then the tiers,
 * then the pick within one.
 */
#include "poker/bots/chat.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "poker/bots/view.hpp"
#include "support/search.hpp"

namespace qev::poker {
namespace {

using talk::kAnyLevel;
using T = ChatTrigger;

// The size tables in the first ChatLines test are indexed by position in this list, so reordering
// it means reordering them too.
constexpr T kAllTriggers[] = {T::won_no_showdown, T::won_showdown, T::won_big_pot, T::lost_showdown,
                              T::bad_beat,        T::went_all_in,  T::called_all_in, T::other_big_pot,
                              T::busted,          T::other_busted, T::sat_down};

// A stream keyed by the counter n.
FairStream stream_of(std::uint64_t n) {
  // The counter fills the first eight bytes, lowest byte first, and the rest stay zero: n = 258
  // gives s[0] = 2 and s[1] = 1. Distinct counters therefore give distinct seeds.
  Seed s{};
  for (int i = 0; i < 8; ++i) s[i] = static_cast<std::uint8_t>(n >> (8 * i));
  return FairStream(s);
}

// The first key whose stream's chance draw, below(10000), lies in [lo, hi).
std::uint64_t key_with_chance_draw(std::uint32_t lo, std::uint32_t hi) {
  // Each probe uses a fresh stream, so a stream built again from the returned key yields the same
  // value as its first draw. The search stops after kMostTries keys, so a range that is never hit
  // cannot loop forever.
  for (std::uint64_t n = 0; n < test::kMostTries; ++n) {
    const std::uint32_t v = stream_of(n).below(10000);
    if (v >= lo && v < hi) return n;
  }
  test::nothing_found("keys");
}

const BotProfile& profile(std::string_view name) { return bots::profile_named(name); }

// Copied into strings because the list of recent lines that maybe_say takes holds strings, not
// views.
std::vector<std::string> all_shared(T t) {
  auto lines = talk::shared_lines(t);
  return {lines.begin(), lines.end()};
}

TEST(ChatLines, EachTierHasItsSizePerTrigger) {
  const std::size_t shared[] = {4, 5, 3, 3, 3, 3, 2, 3, 2, 3, 3};
  const std::size_t generic[] = {9, 10, 5, 9, 6, 7, 3, 4, 3, 3, 4};
  std::set<std::string_view> texts;
  std::size_t generic_total = 0;
  for (std::size_t i = 0; i < kChatTriggers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(talk::shared_lines(kAllTriggers[i]).size(), shared[i]);
    EXPECT_EQ(talk::generic_lines(kAllTriggers[i]).size(), generic[i]);
    generic_total += talk::generic_lines(kAllTriggers[i]).size();
    bool any_level = false;
    for (const talk::GenericLine& l : talk::generic_lines(kAllTriggers[i])) {
      EXPECT_TRUE(l.tag == 0 || l.tag == 3 || l.tag == 4 || l.tag == kAnyLevel) << l.text;
      // Tags name single levels, and only 0, 3 and 4 occur, so without an any-level line the
      // levels between would have no generic line for this trigger.
      any_level = any_level || l.tag == kAnyLevel;
    }
    EXPECT_TRUE(any_level) << "every level has a plain line for every situation";
  }
  EXPECT_EQ(generic_total, 63u);
  // T::none is not in kAllTriggers, so the loop above does not reach it.
  EXPECT_TRUE(talk::shared_lines(T::none).empty());
}

TEST(ChatLines, PersonalitiesCoverTheirTriggers) {
  // name, the triggers with lines, and the two-line triggers.
  struct Case {
    std::string_view name;
    std::vector<int> triggers;
    // Each trigger listed here must be one of the triggers above as well; it then counts two lines
    // instead of one.
    std::vector<int> doubled;
  };
  const Case cases[] = {
      {"Ace", {0, 1, 3, 5, 10}, {1}},     {"Blaze", {0, 2, 3, 5, 8, 10}, {0, 5}}, {"Cinder", {1, 2, 3, 10}, {}},
      {"Dusk", {0, 1, 3, 9, 10}, {}},     {"Ember", {0, 1, 5, 10}, {}},           {"Flint", {0, 1, 3, 4, 8, 10}, {}},
      {"Gale", {1, 3, 4, 5, 10}, {}},     {"Hex", {0, 1, 3, 5, 10}, {}},          {"Ivy", {0, 1, 3, 4, 10}, {}},
      {"Jinx", {1, 3, 6, 7, 10}, {}},     {"Koda", {0, 2, 3, 5, 10}, {}},         {"Lux", {1, 2, 3, 10}, {}},
      {"Moss", {1, 3, 4, 9, 10}, {}},     {"Nova", {1, 2, 3, 5, 10}, {}},         {"Onyx", {1, 2, 3, 4, 10}, {}},
      {"Pike", {0, 1, 3, 5, 10}, {}},     {"Quill", {1, 3, 4, 8, 10}, {}},        {"Rook", {0, 1, 3, 10}, {}},
      {"Sage", {1, 3, 7, 10}, {}},        {"Tarn", {1, 3, 4, 6, 10}, {}},         {"Wren", {1, 3, 10}, {}},
      {"Bot", {}, {}},
  };
  std::size_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every trigger is tried, also those a personality lacks, so a line filed under the wrong
    // trigger fails as an unexpected 1 as well as a missing one.
    for (int t = 0; t < 11; ++t) {
      const std::size_t n = talk::lines(profile(c.name), static_cast<T>(t)).size();
      total += n;
      const bool has = std::count(c.triggers.begin(), c.triggers.end(), t) > 0;
      const bool two = std::count(c.doubled.begin(), c.doubled.end(), t) > 0;
      EXPECT_EQ(n, two ? 2u : has ? 1u : 0u) << "trigger " << t;
    }
  }
  // The table lists 100 triggers over all the personalities, and three of them are doubled: one
  // for Ace and two for Blaze.
  EXPECT_EQ(total, 103u);
  EXPECT_EQ(talk::lines(profile("Flint"), T::bad_beat), std::vector<std::string_view>{"Hm. That's poker."});
  EXPECT_EQ(talk::lines(profile("Ivy"), T::bad_beat),
            std::vector<std::string_view>{"I was 82% to win. The other 18% sends its regards."});
}

TEST(MaybeSay, TheChanceIsChattinessTimesWeightCappedAt90Percent) {
  // Onyx (0.3) on a bad beat (0.55): 0.165.
  FairStream speaks = stream_of(key_with_chance_draw(1600, 1649));
  // A chance of 0.165 means that draws below 1650 of 10000 speak. This key draws from 1600 to
  // 1648, the silent one below from 1651 to 1999, so the pair brackets the threshold closely.
  EXPECT_TRUE(talk::maybe_say(T::bad_beat, 2, profile("Onyx"), {}, speaks));
  FairStream silent = stream_of(key_with_chance_draw(1651, 2000));
  EXPECT_FALSE(talk::maybe_say(T::bad_beat, 2, profile("Onyx"), {}, silent));

  // Blaze (1.6) busting (0.6) would be 0.96; the cap keeps it at 0.9.
  FairStream capped = stream_of(key_with_chance_draw(9000, 9600));
  // Draws from 9000 to 9599 would speak at 0.96, so silence here shows the cap at work. The next
  // key, just under 9000, shows that the cap does not lower the chance further.
  EXPECT_FALSE(talk::maybe_say(T::busted, 2, profile("Blaze"), {}, capped));
  FairStream under = stream_of(key_with_chance_draw(8000, 9000));
  EXPECT_TRUE(talk::maybe_say(T::busted, 2, profile("Blaze"), {}, under));
}

TEST(MaybeSay, ATierWithoutCandidatesDrawsNothing) {
  // Every shared line of the trigger is recent: the next draw after the
  // chance is the personality tier's, then its pick.
  const std::vector<std::string> recent = all_shared(T::went_all_in);
  const std::vector<std::string_view> own = talk::lines(profile("Blaze"), T::went_all_in);
  int personal = 0;
  for (std::uint64_t n = 0; n < 300; ++n) {
    // Two equal streams: maybe_say consumes one, while the test makes the expected draws by hand
    // on the other. If the exhausted shared tier still drew, the two would fall out of step and
    // the picks below would differ.
    FairStream s = stream_of(n), replay = stream_of(n);
    const std::optional<std::string> said = talk::maybe_say(T::went_all_in, 1, profile("Blaze"), recent, s);
    // Blaze: 1.6 x 0.25 = 0.4.
    if (replay.below(10000) / 10000.0 >= 0.4) {
      EXPECT_FALSE(said);
      continue;
    }
    ASSERT_TRUE(said);
    EXPECT_EQ(std::count(recent.begin(), recent.end(), *said), 0);
    // Values 0 to 64 choose the personality tier, 65 in 100. Blaze has two lines for this trigger,
    // hence below(2) for the pick. On other values only the check against recent lines applies.
    if (replay.below(100) <= 64) {
      EXPECT_EQ(*said, own[replay.below(2)]);
      ++personal;
    }
  }
  // Keeps the loop from passing without testing the pick: of 300 keys about 300 x 0.4 x 0.65 = 78
  // should get that far.
  EXPECT_GT(personal, 10);
}

TEST(MaybeSay, PicksOnlyFromTheTiersThatApply) {
  // The fallback "Bot" has no lines of its own; a rookie gets rookie and
  // any-level plain lines, never the shark's or the genius's.
  BotProfile chatty = profile("Bot");
  chatty.chattiness = 10;  // the chance is always the cap
  std::set<std::string> allowed;
  for (std::string_view l : talk::shared_lines(T::won_showdown)) allowed.emplace(l);
  for (const talk::GenericLine& l : talk::generic_lines(T::won_showdown)) {
    // These are the tags level 0 may use, the level passed to maybe_say below.
    if (l.tag == 0 || l.tag == kAnyLevel) allowed.emplace(l.text);
  }
  std::set<std::string> heard;
  for (std::uint64_t n = 0; n < 500; ++n) {
    FairStream s = stream_of(n);
    if (auto said = talk::maybe_say(T::won_showdown, 0, chatty, {}, s)) {
      EXPECT_TRUE(allowed.count(*said)) << *said;
      heard.insert(*said);
    }
  }
  // The check in the loop would also pass if the bot never spoke, so two particular lines have to
  // turn up within the 500 keys.
  EXPECT_TRUE(heard.count("I won? I WON! Sorry. Inside voice. Good hand though!"));
  EXPECT_TRUE(heard.count("Ship it."));
}

TEST(MaybeSay, NothingWhenEveryCandidateIsRecent) {
  std::vector<std::string> recent = all_shared(T::lost_showdown);
  for (std::string_view l : talk::lines(profile("Ace"), T::lost_showdown)) recent.emplace_back(l);
  // Generic lines of all tags are added, more than level 3 can use, which leaves no tier a
  // candidate.
  for (const talk::GenericLine& l : talk::generic_lines(T::lost_showdown)) recent.emplace_back(l.text);
  BotProfile ace = profile("Ace");
  ace.chattiness = 10;
  // At the capped chance of 0.9 most keys get past the chance draw, so the silence comes from the
  // lack of candidates.
  for (std::uint64_t n = 0; n < 50; ++n) {
    FairStream s = stream_of(n);
    EXPECT_FALSE(talk::maybe_say(T::lost_showdown, 3, ace, recent, s));
  }
}

// A view at a no-limit table: the bot in seat 0 facing seat 1.
BotView view_facing(std::uint64_t their_bet, bool their_all_in, bool can_raise) {
  BotView v;
  v.seat = 0;
  v.limit = Limit::no_limit;
  v.players = {{0, 500, 10, 10, false, false}, {1, 0, their_bet, their_bet, false, their_all_in}};
  // The bot has 10 in and 500 behind, so it can raise to 510 at most. Facing 100 it owes 90 and
  // raises to at least 200. their_bet must be 10 or more, or the unsigned subtraction wraps; at
  // exactly 10 nothing is owed.
  v.legal = Legal{false, their_bet - 10, can_raise, 2 * their_bet, 510, false};
  return v;
}

TEST(ChatTrigger, ComesFromTheBotsOwnDecision) {
  struct Case {
    const char* what;
    BotView view;
    Act kind;
    // Matters for a raise, where it is the total raised to; the other actions pass 0.
    std::uint64_t amount;
    T want;
  };
  // The same view under another limit, so the raise to 510 differs from the shove in nothing else.
  // A raise to the most counts as all in at no limit but not here.
  BotView pot_limit = view_facing(100, false, true);
  pot_limit.limit = Limit::pot_limit;
  const Case cases[] = {
      {"calls an all-in for more", view_facing(100, true, false), Act::call, 0, T::called_all_in},
      {"calls a bet", view_facing(100, false, true), Act::call, 0, T::none},
      {"calls an all-in for no more", view_facing(10, true, false), Act::call, 0, T::none},
      {"shoves with a raise to the most", view_facing(100, false, true), Act::raise, 510, T::went_all_in},
      {"raises to less than the most", view_facing(100, false, true), Act::raise, 300, T::none},
      {"raises to the most at pot limit", pot_limit, Act::raise, 510, T::none},
      {"goes all in while it may raise", view_facing(100, false, true), Act::all_in, 0, T::went_all_in},
      {"goes all in only to call", view_facing(100, true, false), Act::all_in, 0, T::called_all_in},
      {"folds", view_facing(100, true, false), Act::fold, 0, T::none},
      {"checks", view_facing(10, false, true), Act::check, 0, T::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(room::chat_trigger(c.view, c.kind, c.amount), c.want);
  }
}

}  // namespace
}  // namespace qev::poker
