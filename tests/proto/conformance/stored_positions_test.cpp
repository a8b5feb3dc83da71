// The reading errors of a certificate body and of the home service's reply
// reach people (the certificate check quotes them, the announcing code logs
// them), so their whole text counts, position included: where a record's
// array form ends short or runs long, where a list or object ends in a comma,
// and where a value of the wrong kind stood.
#include <gtest/gtest.h>

#include <string_view>

#include "proto/stored/announce_reply.hpp"
#include "proto/stored/staff.hpp"

namespace qev::stored {
namespace {

struct Refusal {
  std::string_view text;
  std::string_view error;  // with " at line L column C"
};

TEST(StoredPositions, CertificateBodyErrorsSayWhereTheReaderStood) {
  const Refusal cases[] = {
      // a short array is judged once its closing bracket is read
      {R"(["u",true,"game_master"])", "invalid length 3, expected struct GmCert with 5 elements at line 1 column 24"},
      // a missing field once the closing brace is read
      {R"({"uid":"u","home_owner":true,"issued_ms":1})", "missing field `expires_ms` at line 1 column 43"},
      // a value too many, or a comma before the bracket, where it stands
      {R"(["u",true,"game_master",1,2,3])", "trailing characters at line 1 column 29"},
      {R"(["u",true,"game_master",1,2,])", "trailing comma at line 1 column 29"},
      // a wrong value once it has been read, counted on its own line
      {"{\n \"uid\": \"u\",\n \"home_owner\": 1\n}", "invalid type: integer `1`, expected a boolean at line 3 column 16"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_gm_cert(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(StoredPositions, HomeReplyErrorsSayWhereTheReaderStood) {
  const Refusal cases[] = {
      {"<html>", "expected value at line 1 column 1"},
      {R"({"taken":["a",]})", "trailing comma at line 1 column 15"},
      {R"({"want_icon":true,})", "trailing comma at line 1 column 19"},
      {"{\"error\":\"down\"}\n\n[]", "trailing characters at line 3 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_announce_reply(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace qev::stored
