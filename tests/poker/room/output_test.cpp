/*
 * Checks how room output is gathered: one filled sample is appended to another, and the lists are
 * compared for order, content and what the moved-from side still holds. The last test turns to the
 * deliveries themselves, whose recipient has to outlast the string it was made from.
 */
#include "poker/room/output.hpp"

#include <gtest/gtest.h>

#include <string>

#include "poker/room/delivery.hpp"

namespace qev::poker {
namespace output_test {
namespace {

TickOutput sample(std::string name) {
  TickOutput out;
  Deliveries::to_player(out, name, msg::Closed{1});
  Deliveries::to_table(out, msg::Clock{1, 2, 3, 4});
  out.results.push_back(result::Cash{name, 10});
  out.cash.emplace_back(name, 10);
  out.pairs.emplace_back(name, "knocker");
  out.eliminations.push_back({name, 7});
  return out;
}

TEST(TickOutput, AppendMovesEveryListInOrder) {
  TickOutput out = sample("a");
  out.append(sample("b"));
  // Two messages per sample: indexes 0 and 1 are a's, 2 and 3 are b's, so b's follow a's and keep
  // their own order.
  ASSERT_EQ(out.messages.size(), 4u);
  EXPECT_EQ(out.messages[0].to, "a");
  EXPECT_EQ(out.messages[1].to, std::nullopt);
  EXPECT_EQ(out.messages[2].to, "b");
  EXPECT_EQ(out.messages[3].msg, PokerMsg(msg::Clock{1, 2, 3, 4}));
  EXPECT_EQ(out.results, (std::vector<TableResult>{result::Cash{"a", 10}, result::Cash{"b", 10}}));
  EXPECT_EQ(out.cash.back(), (std::pair<std::string, std::uint64_t>{"b", 10}));
  EXPECT_EQ(out.pairs.size(), 2u);
  EXPECT_EQ(out.eliminations.back(), (Elimination{"b", 7}));
}

TEST(TickOutput, AppendingEmptyChangesNothingAndOntoEmptyGivesTheOther) {
  TickOutput out = sample("a");
  const TickOutput copy = out;
  out.append(TickOutput{});
  EXPECT_EQ(out.messages, copy.messages);
  EXPECT_EQ(out.results, copy.results);

  TickOutput empty;
  EXPECT_TRUE(empty.empty());
  TickOutput other = sample("a");
  empty.append(std::move(other));
  EXPECT_EQ(empty.messages, copy.messages);
  EXPECT_EQ(empty.eliminations, copy.eliminations);
  // Reading other after the move is deliberate: append has to leave its source empty, even when
  // the target had nothing.
  EXPECT_TRUE(other.empty());
}

TEST(TickOutput, ToPlayerKeepsItsOwnCopyOfTheName) {
  TickOutput out;
  std::string name = "ann";
  Deliveries::to_player(out, name, msg::Closed{1});
  Deliveries::to_player(out, name, PokerMsg(msg::Closed{1}));
  // A delivery that only viewed the caller's string would read bob from here on.
  name = "bob";
  EXPECT_EQ(out.messages[0].to, "ann");
  EXPECT_EQ(out.messages[1].to, "ann");
  EXPECT_EQ(out.messages[0], out.messages[1]);
}

}  // namespace
}  // namespace output_test
}  // namespace qev::poker
