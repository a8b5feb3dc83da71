/*
 * Reads JSON chat lists into ChatLine values and compares them with literals. A line may be an
 * object keyed by field name or an array of its five values, and both forms may stand in one list.
 */
#include "proto/stored/chat.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

TEST(StoredChat, LinesReadInBothForms) {
  // "edited" is no field of ChatLine, so it is skipped. An empty text is accepted.
  auto chat = read_chat(R"([{"id":7,"uid":"u","name":"Ann","text":"hi \"all\"","at_ms":9,"edited":true},)"
                        R"([8,"v","Bo","",10]])");
  ASSERT_TRUE(chat.ok()) << chat.error().text();
  EXPECT_EQ(*chat, (std::vector<ChatLine>{{7, "u", "Ann", "hi \"all\"", 9}, {8, "v", "Bo", "", 10}}));
  EXPECT_TRUE(read_chat(" [ ] ")->empty());
}

TEST(StoredChat, Refusals) {
  expect_refused<ChatLine>({
      {R"({"id":-1,"uid":"u","name":"n","text":"t","at_ms":1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":"7","uid":"u","name":"n","text":"t","at_ms":1})", "invalid type: string \"7\", expected u64"},
      {R"({"id":7,"uid":"u","name":"n","at_ms":1})", "missing field `text`"},
      {R"([7,"u","n","t"])", "invalid length 4, expected struct ChatLine with 5 elements"},
      {R"({"id":7,"text":"a","text":"b"})", "duplicate field `text`"},
  });
  // A lone line is no list, even in object form.
  auto not_list = read_chat(R"({"id":7})");
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(not_list.error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace qev::stored::testing
