/*
 * Tests how settings are read from environment variables and parsed. The first tests pass values
 * in directly or through a fake Lookup, so they do not depend on the real environment. The last
 * one changes real variables and therefore relies on the order of its steps, since the switches
 * and the congestion choice are kept after their first use.
 */
#include "proto/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "support/env.hpp"

namespace qev::env {
namespace {

Lookup fake(std::map<std::string, std::string> vars) {
  // The lambda owns the map, so the returned Lookup stays usable after the argument is gone.
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(EnvVar, PrefersTheNewPrefixAndSkipsValuesThatAreNotUtf8) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> vars;
    std::optional<std::string> value;
  };
  // An empty value is still a value and hides the old prefix, whereas one that is not UTF-8 counts
  // as unset. The byte FF does not occur in UTF-8, and C3 alone is a cut-off sequence.
  const Case cases[] = {
      {"empty new value wins", {{"QEV_AB", ""}, {"VORNE_AB", "all"}}, ""},
      {"old prefix only", {{"VORNE_AB", "cubic"}}, "cubic"},
      {"untrimmed", {{"QEV_AB", " fair "}}, " fair "},
      {"new not UTF-8", {{"QEV_AB", "\xFF"}, {"VORNE_AB", "dgram"}}, "dgram"},
      {"neither UTF-8", {{"QEV_AB", "\xFF"}, {"VORNE_AB", "\xC3"}}, std::nullopt},
      {"unset", {{"QEV_CC", "cubic"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(var("AB", fake(c.vars)), c.value);
  }
}

TEST(Switches, SplitTrimAndMatchExactly) {
  using List = std::vector<std::string>;
  EXPECT_EQ(parse_switches(" fair , ,dgram,"), (List{"fair", "dgram"}));
  // Trimming covers Unicode spaces such as U+3000 and U+00A0 as well as ASCII ones, and keeps the
  // letter case.
  EXPECT_EQ(parse_switches("\u3000shed\u00A0,\tFair\n"), (List{"shed", "Fair"}));
  EXPECT_EQ(parse_switches(""), List{});
  EXPECT_EQ(parse_switches(std::nullopt), List{});

  struct Case {
    std::string ab, name;
    bool on;
  };
  // Lowercase "all" turns on a name that is not listed; "ALL" is just an unknown name.
  const Case cases[] = {
      {"fair,dgram", "dgram", true},  {"Fair", "fair", false}, {"ALL", "fair", false},
      {"all", "shed", true},          {"", "fair", false},     {"fairer", "fair", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ab + " / " + c.name);
    EXPECT_EQ(switch_on(parse_switches(c.ab), c.name), c.on);
  }
}

TEST(Congestion, CubicOnlyForExactlyCubicInAnyAsciiCase) {
  struct Case {
    std::optional<std::string_view> cc;
    CongestionControl choice;
  };
  const Case cases[] = {
      {"cubic", CongestionControl::cubic}, {"CUBIC", CongestionControl::cubic},
      {"CuBiC", CongestionControl::cubic}, {"cubic ", CongestionControl::bbr},
      {" cubic", CongestionControl::bbr},  {"bbr", CongestionControl::bbr},
      {"", CongestionControl::bbr},        {std::nullopt, CongestionControl::bbr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cc.value_or("(unset)"));
    EXPECT_EQ(parse_congestion(c.cc), c.choice);
  }
}

TEST(MaxConnections, UnsignedDecimalWithOptionalPlus) {
  struct Case {
    std::optional<std::string_view> value;
    std::uint64_t n;
  };
  // 18446744073709551615 is 2^64 - 1, the largest value that fits. One more overflows and gives
  // the default of 4000, as other unreadable text does, while "0" is kept as 0.
  const Case cases[] = {
      {"+10", 10},
      {"10", 10},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", 4000},
      {"-10", 4000},
      {"10a", 4000},
      {" 10", 4000},
      {"+", 4000},
      {"++1", 4000},
      {"", 4000},
      {std::nullopt, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    EXPECT_EQ(parse_max_connections(c.value), c.n);
  }
}

// The one test that touches the process environment: the process-wide
// values are fixed at their first use.
TEST(ProcessSwitches, AreReadOnceAtFirstUse) {
  // These four lines must run before the first use of trial_enabled or use_bbr in the process. The
  // new names are unset because they would win over the old ones.
  test::unset_env("QEV_AB");
  test::set_env("VORNE_AB", "fair");
  test::unset_env("QEV_CC");
  test::set_env("VORNE_CC", "cubic");
  EXPECT_TRUE(trial_enabled("fair"));
  EXPECT_FALSE(use_bbr());
  test::set_env("QEV_AB", "all");
  test::set_env("QEV_CC", "bbr");
  // A fresh read would now find "all" and "bbr" and turn both answers to true, so false shows that
  // the first values were kept.
  EXPECT_FALSE(trial_enabled("dgram"));
  EXPECT_FALSE(use_bbr());
  test::set_env("QEV_MAX_CONNECTIONS", "+12");
  EXPECT_EQ(max_connections(), 12u);
  test::set_env("QEV_MAX_CONNECTIONS", "13");
  EXPECT_EQ(max_connections(), 13u);  // read anew every time
}

}  // namespace
}  // namespace qev::env
