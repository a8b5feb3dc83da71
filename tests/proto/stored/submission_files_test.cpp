/*
 * Reads the list of submitted files, each a path with its data as text. Both fields default to an
 * empty string, so the reader settles only the shape and leaves the contents to whoever uses them.
 */
#include "proto/stored/submission_files.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

using records::SourceFile;

TEST(StoredSourceFiles, EveryFieldDefaults) {
  // `[{}]` and `[[]]` give one file with empty fields, not an empty list. "size" is skipped, and
  // the data "!!" is kept as it stands.
  const struct {
    std::string_view text;
    std::vector<SourceFile> want;
  } cases[] = {
      {"[]", {}},
      {R"([{"path": "a.txt"}])", {{"a.txt", ""}}},
      {"[{}]", {{"", ""}}},
      {"[[]]", {{"", ""}}},
      {R"([{"path": "a", "data": "x", "size": 3}])", {{"a", "x"}}},
      {R"([["a", "x"], ["b"], {"data":"!!"}])", {{"a", "x"}, {"b", ""}, {"", "!!"}}},
      {R"( [{"path":"../etc"}] )", {{"../etc", ""}}},  // paths are tested where files are used
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_source_files(c.text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.want);
  }
}

TEST(StoredSourceFiles, Refusals) {
  // A null is refused both as an element and as a field, although an empty object would pass. One
  // bad element refuses the list.
  const Refusal cases[] = {
      {"[null]", "invalid type: null, expected struct SourceFile"},
      {R"({"path": "a"})", "invalid type: map, expected a sequence"},
      {R"([["a", "x", "y"]])", "trailing characters"},
      {R"([{"path":"a","path":"b"}])", "duplicate field `path`"},
      {R"([{"path":"a"},{"data":5}])", "invalid type: integer `5`, expected a string"},
      {R"([{"path":null}])", "invalid type: null, expected a string"},
      {"[] []", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_source_files(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
}

}  // namespace
}  // namespace qev::stored::testing
