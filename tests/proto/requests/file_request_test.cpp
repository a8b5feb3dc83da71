// The request of a file stream: its bodies, and where its errors carry a
// position (the text and the tag) and where not (a variant's body).
#include "proto/requests/file_request.hpp"

#include <gtest/gtest.h>

namespace qev::requests {
namespace {

using file_request::Backup;
using file_request::Get;
using file_request::Put;

TEST(FileRequest, BothFormsRead) {
  // Shared by three cases, which write the same upload as an object, as a reordered object and as
  // an array.
  const Put put{FileKind::avatar, "preview.png", "image/png", 2048};
  struct Case {
    std::string_view text;
    FileRequest want;
  };
  // The reordered object has its tag after the fields, an unknown member, and the kind as a map
  // with one key. The sealed upload shows that name and mime may be empty and that size takes the
  // full u64 range, up to 2^64 - 1.
  const Case cases[] = {
      {R"({"op":"get","id":"f1"})", Get{"f1"}},
      {" \n[\"get\",\"f1\"]\t", Get{"f1"}},
      {R"({"op":"put","kind":"avatar","name":"preview.png","mime":"image/png","size":2048})", put},
      {R"({"size":2048,"mime":"image/png","name":"preview.png","kind":{"avatar":null},"op":"put","x":[]})", put},
      {R"(["put","avatar","preview.png","image/png",2048])", put},
      {R"(["put","sealed","","",18446744073709551615])", Put{FileKind::sealed, "", "", 18446744073709551615u}},
      {R"({"op":"backup","item":"everything"})", Backup{"everything"}},
      {R"(["backup","database"])", Backup{"database"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_file_request(c.text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // Compares the variant and its fields together, so a body read as the wrong request fails as
    // well.
    EXPECT_TRUE(*r == c.want);
  }
}

TEST(FileRequest, Errors) {
  struct Case {
    std::string_view text;
    std::string_view error;  // as json::Error::text() gives it
  };
  // The body is read before the end of the text is checked: {"op":"get"} x reports the missing id,
  // and the stray x is reported once the id is there. Too few values name the variant and its
  // count, too many give the "in sequence" text. A repeated "op" gets a position, while a repeated
  // "kind" belongs to the body and gets none.
  const Case cases[] = {
      // the text and the tag: with the place reading stopped
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected internally tagged enum FileRequest at line 1 column 1"},
      {"{}", "missing field `op` at line 1 column 2"},
      {"[]", "missing field `op` at line 1 column 2"},
      {R"({"op":"get","op":"get","id":"f"})", "duplicate field `op` at line 1 column 16"},
      {R"({"op":"Get","id":"f"})", "unknown variant `Get`, expected one of `get`, `put`, `backup` at line 1 column 11"},
      {R"({"op":null})", "invalid type: null, expected variant identifier at line 1 column 10"},
      {R"({"op":"get","id":"f","x":[1,]})", "trailing comma at line 1 column 29"},
      {R"({"op":"get","id":"f"} x)", "trailing characters at line 1 column 23"},
      // a variant's body: the bare text
      {R"({"op":"get"} x)", "missing field `id`"},
      {R"({"op":"get","id":7})", "invalid type: integer `7`, expected a string"},
      {R"({"op":"put","kind":"avatar","name":"preview.png","mime":"image/png"})", "missing field `size`"},
      {R"({"op":"put","name":"preview.png"})", "missing field `kind`"},
      {R"(["put","avatar","preview.png","image/png"])",
       "invalid length 3, expected struct variant FileRequest::Put with 4 elements"},
      {R"(["put","avatar","preview.png","image/png",2048,1])", "invalid length 5, expected 4 elements in sequence"},
      {R"(["put","avatar","a","b",-1])", "invalid value: integer `-1`, expected u64"},
      {R"(["put","avatar","a","b",2048.0])", "invalid type: floating point `2048.0`, expected u64"},
      {R"({"op":"put","kind":"avatar","kind":"sound","name":"a","mime":"b","size":1})", "duplicate field `kind`"},
      {R"({"op":"put","kind":"picture","name":"a","mime":"b","size":1})",
       "unknown variant `picture`, expected one of `attachment`, `avatar`, `sound`, `sealed`"},
      {R"({"op":"backup"})", "missing field `item`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_file_request(c.text);
    // Stops here if the text was read after all, since there would be no error to compare.
    ASSERT_FALSE(r.ok());
    // text() adds a position just where the error has one, so this one comparison checks both the
    // place in the first group and its absence in the second.
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace qev::requests
