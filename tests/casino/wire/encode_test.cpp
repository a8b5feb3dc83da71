#include "casino/wire/encode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qev::casino {
namespace encode_test {
namespace {

using poker::Level;
using poker::PokerMsg;
namespace msg = poker::msg;

PokerMsg snapshot_with_a_hard_bot() {
  poker::TableView table;
  table.id = 4;
  poker::SeatView seat;
  seat.player = "bot:x";
  seat.name = "Xu";
  seat.bot = Level::hard;
  table.seats = {seat};
  return msg::Snapshot{table};
}

TEST(LevelForms, EachDistinctCopyIsWrittenOnceWhateverTheLevelsAsking) {
  LevelForms forms(snapshot_with_a_hard_bot());
  // Sessions of many members at every level, in any order.
  for (std::uint8_t level : {15, 13, 14, 13, 12, 15, 11, 10, 16, 12, 14}) {
    ASSERT_TRUE(forms.for_level(level)) << int(level);
  }
  // 14, 15 and 16 share the unchanged text; 13 and 12 one copy ("regular"),
  // which 11 and 10 share too: no genius to show as a shark.
  EXPECT_EQ(forms.written(), 2u);
  const std::string at15 = forms.for_level(15)->text;
  EXPECT_NE(at15.find(R"("bot":"hard")"), std::string::npos);
  EXPECT_EQ(forms.for_level(14)->text, at15);
  EXPECT_NE(forms.for_level(12)->text.find(R"("bot":"regular")"), std::string::npos);
  EXPECT_EQ(forms.for_level(13)->text, forms.for_level(12)->text);
  EXPECT_EQ(forms.for_level(11)->text, forms.for_level(12)->text);
  EXPECT_EQ(forms.written(), 2u);

  // With a genius too, 11 has a copy of its own.
  PokerMsg with_genius = snapshot_with_a_hard_bot();
  get<msg::Snapshot>(with_genius).table.seats[0]->bot = Level::genius;
  get<msg::Snapshot>(with_genius).table.seats.push_back(get<msg::Snapshot>(snapshot_with_a_hard_bot()).table.seats[0]);
  LevelForms more(with_genius);
  for (std::uint8_t level = 10; level <= 16; ++level) ASSERT_TRUE(more.for_level(level));
  EXPECT_EQ(more.written(), 3u);
  EXPECT_NE(more.for_level(11)->text.find(R"("bot":"shark")"), std::string::npos);
}

TEST(LevelForms, ALevelWithoutACopyGetsNothingAndWritesNothing) {
  LevelForms forms(msg::Dom{});
  EXPECT_EQ(forms.for_level(14), std::nullopt);
  EXPECT_EQ(forms.for_level(11), std::nullopt);
  EXPECT_EQ(forms.written(), 0u);
  ASSERT_TRUE(forms.for_level(15));
  EXPECT_EQ(forms.for_level(15)->text.rfind(R"({"op":"dom","view":{)", 0), 0u);
  EXPECT_EQ(forms.written(), 1u);
}

TEST(PokerForm, EveryRecipientSharesTheFormsOfOneMessage) {
  const PokerForm form = poker_form(msg::Emote{1, 2, "e:gg"});
  const PokerForm copy = form;  // as the hub holds it for another member
  EXPECT_EQ(form(15)->text, R"({"op":"emote","table":1,"seat":2,"emote":"e:gg"})");
  EXPECT_EQ(copy(11)->text, R"({"op":"emote","table":1,"seat":2,"emote":"GG"})");
  EXPECT_EQ(copy(12)->text, form(15)->text);
  EXPECT_EQ(encode(msg::Closed{7}).text, R"({"op":"closed","table":7})");
}

}  // namespace
}  // namespace encode_test
}  // namespace qev::casino
