/*
 * Covers the roulette table from the layout to the payout. Bets written in the reference's
 * notation are parsed into chips and spun on seeded streams, and the results are compared as text.
 * The other tests use fixed tables for which spots exist, what they are called, which numbers they
 * cover and what they return. Two more confirm that payouts stay in the order of the chips, which
 * is how a return is matched to its bet.
 */
#include "poker/casino/roulette.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace qev::poker::casino {
namespace {

namespace spot = requests::spot;
using testing::number;

// "straight:17", "split:0:1", "red" as in the reference's parameters.
Spot parse_spot(std::string_view text) {
  // Numbers after the kind, in the order written; kinds such as "red" leave this empty.
  std::vector<std::uint8_t> args;
  const std::size_t colon = text.find(':');
  const std::string_view kind = text.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string rest(text.substr(colon + 1));
    // The number parser splits at commas, so "split:0:1" has its tail "0:1" turned into "0,1" and
    // gives 0 and 1.
    for (char& c : rest) c = c == ':' ? ',' : c;
    for (std::uint64_t n : testing::numbers(rest)) args.push_back(static_cast<std::uint8_t>(n));
  }
  // The arguments are read by position without a count, so a row must give as many numbers as its
  // kind needs.
  if (kind == "straight") return spot::Straight{args[0]};
  if (kind == "split") return spot::Split{args[0], args[1]};
  if (kind == "street") return spot::Street{args[0]};
  if (kind == "corner") return spot::Corner{args[0]};
  if (kind == "line") return spot::Line{args[0]};
  if (kind == "column") return spot::Column{args[0]};
  if (kind == "dozen") return spot::Dozen{args[0]};
  if (kind == "red") return spot::Red{};
  if (kind == "black") return spot::Black{};
  if (kind == "odd") return spot::Odd{};
  if (kind == "even") return spot::Even{};
  if (kind == "low") return spot::Low{};
  // High is the one kind left once the others have been tried.
  return spot::High{};
}

TEST(Roulette, SpinsMatchTheReference) {
  testing::expect_references("roulette", [](const auto& p) {
    std::vector<Chip> chips;
    // A chip is written as spot@amount and chips are split by commas, as in "split:0:1@5,red@10".
    // Spots use colons inside, so the three separators never clash.
    std::string_view list = p.at("chips");
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view item = list.substr(0, comma);
      const std::size_t at = item.find('@');
      chips.push_back(Chip{parse_spot(item.substr(0, at)), std::stoull(std::string(item.substr(at + 1)))});
      // Without a further comma the list becomes empty, which ends the loop after the last chip.
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    FairStream stream = testing::stream_for(CasinoGame::roulette, number(p, "nonce"));
    const auto o = roulette::spin(chips, stream);
    // The returns are printed one by one as well as summed, so a payout given to the wrong chip
    // shows even when the total agrees.
    return fmt::format("pocket={} number={} returns={} paid={}", o.pocket, o.number, testing::joined(o.returns),
                       o.paid);
  });
}

TEST(Roulette, SpotsOnTheLayoutAndTheirTexts) {
  // refusal_detail is the part of the refusal in brackets, and stays null for a spot that exists.
  struct Case {
    Spot spot;
    const char* text;  // describe
    bool on_layout;
    const char* refusal_detail;
  };
  // Spots off the layout are described too, by arithmetic alone: street row 12 begins at 12 × 3 +
  // 1 = 37. A split names its lower number first, so 4/1 is refused while 1/4 stands. 3 and 4
  // follow each other but lie in different rows, so neither a split nor a corner can join them.
  const Case kCases[] = {
      {spot::Straight{0}, "0 straight up", true, nullptr},
      {spot::Straight{36}, "36 straight up", true, nullptr},
      {spot::Straight{37}, "37 straight up", false, "Straight { n: 37 }"},
      {spot::Split{0, 3}, "the 0/3 split", true, nullptr},
      {spot::Split{0, 4}, "the 0/4 split", false, "Split { a: 0, b: 4 }"},
      {spot::Split{1, 4}, "the 1/4 split", true, nullptr},
      {spot::Split{1, 2}, "the 1/2 split", true, nullptr},
      {spot::Split{4, 1}, "the 4/1 split", false, "Split { a: 4, b: 1 }"},
      {spot::Split{3, 4}, "the 3/4 split", false, "Split { a: 3, b: 4 }"},
      {spot::Split{33, 36}, "the 33/36 split", true, nullptr},
      {spot::Split{34, 37}, "the 34/37 split", false, "Split { a: 34, b: 37 }"},
      {spot::Split{1, 5}, "the 1/5 split", false, "Split { a: 1, b: 5 }"},
      {spot::Street{0}, "the 1-3 street", true, nullptr},
      {spot::Street{11}, "the 34-36 street", true, nullptr},
      {spot::Street{12}, "the 37-39 street", false, "Street { row: 12 }"},
      {spot::Corner{32}, "the 32/33/35/36 corner", true, nullptr},
      {spot::Corner{33}, "the 33/34/36/37 corner", false, "Corner { a: 33 }"},
      {spot::Corner{3}, "the 3/4/6/7 corner", false, "Corner { a: 3 }"},
      {spot::Corner{0}, "the 0/1/3/4 corner", false, "Corner { a: 0 }"},
      {spot::Line{10}, "the 31-36 line", true, nullptr},
      {spot::Line{11}, "the 34-39 line", false, "Line { row: 11 }"},
      {spot::Column{0}, "column 1", true, nullptr},
      {spot::Column{3}, "column 4", false, "Column { c: 3 }"},
      {spot::Dozen{2}, "25-36", true, nullptr},
      {spot::Dozen{3}, "37-48", false, "Dozen { d: 3 }"},
      {spot::Red{}, "red", true, nullptr},
      {spot::Black{}, "black", true, nullptr},
      {spot::Odd{}, "odd", true, nullptr},
      {spot::Even{}, "even", true, nullptr},
      {spot::Low{}, "1-18", true, nullptr},
      {spot::High{}, "19-36", true, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(describe_spot(c.spot), c.text);
    const Check check = check_spot(c.spot);
    EXPECT_EQ(check.ok(), c.on_layout);
    // The refusal shows the spot's fields as they were given, not its friendly description.
    if (!c.on_layout) {
      EXPECT_EQ(check.error(), fmt::format("there's no such bet on the layout ({})", c.refusal_detail));
    }
  }
}

// The return includes the stake, and the count of numbers covered times the return is 36 in every
// row: 1 × 36, 2 × 18, 4 × 9, 12 × 3, 18 × 2. With 37 numbers on the wheel, that leaves the house
// its edge.
TEST(Roulette, WhatEachKindCoversAndReturns) {
  struct Case {
    Spot spot;
    std::vector<unsigned> covered;
    std::uint64_t returns;
  };
  const Case kCases[] = {
      {spot::Straight{0}, {0}, 36},
      {spot::Split{0, 2}, {0, 2}, 18},
      {spot::Street{11}, {34, 35, 36}, 12},
      {spot::Corner{32}, {32, 33, 35, 36}, 9},
      {spot::Line{10}, {31, 32, 33, 34, 35, 36}, 6},
      {spot::Column{0}, {1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34}, 3},
      {spot::Dozen{1}, {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}, 3},
      {spot::Red{}, {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36}, 2},
      {spot::Black{}, {2, 4, 6, 8, 10, 11, 13, 15, 17, 20, 22, 24, 26, 28, 29, 31, 33, 35}, 2},
      {spot::Odd{}, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31, 33, 35}, 2},
      {spot::Even{}, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36}, 2},
      {spot::Low{}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}, 2},
      {spot::High{}, {19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(describe_spot(c.spot));
    std::vector<unsigned> covered;
    // Counting from 0 matters: zero belongs to no colour, column, dozen or half, and it is not
    // even here.
    for (unsigned n = 0; n <= 36; ++n)
      if (covers(c.spot, n)) covered.push_back(n);
    EXPECT_EQ(covered, c.covered);
    EXPECT_EQ(roulette::spot_return(c.spot), c.returns);
  }
}

TEST(Roulette, ColoursAndTheWheel) {
  EXPECT_STREQ(roulette::colour(0), "green");
  EXPECT_STREQ(roulette::colour(17), "black");
  EXPECT_STREQ(roulette::colour(36), "red");
  // A copy is sorted, so the wheel's own order stays as it is.
  std::vector<std::uint8_t> numbers(roulette::WHEEL.begin(), roulette::WHEEL.end());
  std::sort(numbers.begin(), numbers.end());
  for (unsigned n = 0; n <= 36; ++n) EXPECT_EQ(numbers[n], n);  // every number once
  // Sorting throws the order away, so one pocket is checked in its place as well.
  EXPECT_EQ(roulette::WHEEL[36], 26);
}

// Sixty chips are the most that one bet may hold. Numbers 0 to 22 get two chips each, 37 places
// apart, and every amount is different, so a swapped or merged return would show.
TEST(Roulette, SixtyChipsKeepTheirOrder) {
  std::vector<Chip> chips;
  for (std::uint8_t i = 0; i < 60; ++i)
    chips.push_back(Chip{spot::Straight{static_cast<std::uint8_t>(i % 37)}, 1u + i});
  FairStream stream = testing::stream_for(CasinoGame::roulette, 3);
  const auto o = roulette::spin(chips, stream);
  ASSERT_EQ(o.returns.size(), 60u);
  std::uint64_t paid = 0;
  for (std::size_t i = 0; i < 60; ++i) {
    // If 5 comes up, chips 5 and 42 both win, returning 36 × 6 = 216 and 36 × 43 = 1,548; the
    // others return 0.
    EXPECT_EQ(o.returns[i], i % 37 == o.number ? 36 * (1 + i) : 0);
    paid += o.returns[i];
  }
  EXPECT_EQ(o.paid, paid);
}

TEST(Roulette, EachChipIsPaidByItsSpotKind) {
  const std::vector<Chip> chips = {{Spot(spot::Straight{17}), 10}, {Spot(spot::Straight{18}), 10},
                                   {Spot(spot::Red{}), 7},          {Spot(spot::Odd{}), 5}};
  // 17 is black and odd.
  EXPECT_EQ(roulette::bet_payouts(chips, 17), (std::vector<std::uint64_t>{360, 0, 0, 10}));
  // Zero is neither red nor odd, so the outside bets lose along with the two straight ones.
  EXPECT_EQ(roulette::bet_payouts(chips, 0), (std::vector<std::uint64_t>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace qev::poker::casino
