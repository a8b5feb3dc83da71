// Control-frame reading seen only through its text: keys and tags are
// matched after their escapes are resolved, and an error met while a
// request's body is read is placed just after the request's value, also
// when the frame spans several lines.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "proto/requests/client_frame.hpp"

namespace qev::requests {
namespace {

TEST(ReadingConformance, KeysAndTagsMatchAfterTheirEscapesAreResolved) {
  struct Row {
    std::string_view body;
    std::size_t index;  // the request's declaration index
  };
  const Row rows[] = {
      // a field key spelled with an escaped underscore names the field
      {R"({"id":1,"req":{"op":"kick","user\u005fid":"a"}})", 21},
      // the request's own tag
      {R"({"id":1,"req":{"op":"\u0070ing","t":1}})", 34},
      // the tag of a nested message, and the envelope's own keys
      {R"({"i\u0064":1,"r\u0065q":{"op":"poker","msg":{"op":"lob\u0062y"}}})", 50},
      // the tag key itself may be escaped
      {R"({"id":1,"req":{"\u006fp":"poker","msg":{"o\u0070":"daily"}}})", 50},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto f = read_client_frame(row.body);
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->req.index(), row.index);
  }
}

TEST(ReadingConformance, KeysDifferingOnlyInCaseNameNoField) {
  struct Row {
    std::string_view body;
    std::string_view error;
  };
  const Row rows[] = {
      {R"({"id":1,"req":{"op":"kick","User_id":"a"}})",
       "missing field `user_id` at line 1 column 41"},
      {R"({"id":1,"req":{"op":"poker","msg":{"op":"watch","TABLE":1}}})",
       "missing field `table` at line 1 column 59"},
      {R"({"ID":1,"req":{"op":"ping","t":1}})", "missing field `id` at line 1 column 34"},
      {R"({"id":1,"req":{"OP":"ping","t":1}})", "missing field `op` at line 1 column 33"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto f = read_client_frame(row.body);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().text(), row.error);
  }
}

// Lines count from 1 and columns count the bytes of the line taken in; a body
// error stands just after the request's closing bracket, not after the
// whitespace or the envelope that follow it.
TEST(ReadingConformance, BodyErrorsStandJustAfterTheRequestOnItsLine) {
  struct Row {
    std::string_view body;
    std::string_view error;
  };
  const Row rows[] = {
      {"{\"id\":1,\"req\":{\"op\":\"ping\",\"t\":\"x\"}   }",
       "invalid type: string \"x\", expected u64 at line 1 column 35"},
      {"[1,{\"op\":\"ping\",\"t\":\"x\"}  ]",
       "invalid type: string \"x\", expected u64 at line 1 column 24"},
      {"\n {\"id\":1,\n\"req\":{\"op\":\"ping\",\n\"t\":\"x\"}\n}",
       "invalid type: string \"x\", expected u64 at line 4 column 8"},
      {"\n {\"id\":1,\n\"req\":{\"op\":\"ping\",\n\"t\":\"x\"\n}\n}",
       "invalid type: string \"x\", expected u64 at line 5 column 1"},
      {"{\"id\":1,\r\n\"req\":\r\n[\"poker\",\r\n{\"op\":94}]}",
       "invalid value: integer `94`, expected variant index 0 <= i < 94 at line 4 column 10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    auto f = read_client_frame(row.body);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().text(), row.error);
  }
}

}  // namespace
}  // namespace qev::requests
