// The files of a plugin or skin submission as the server stores them: the
// column `files` of the table `plugin_submissions` holds one JSON array of
// SourceFile records. Both fields default to the empty text, so no file ever
// fails for a missing field or a short array; the texts are taken as they
// stand ("data" is not decoded, "path" not tested: the code that uses the
// files tests them).
//
// Reading and writing follow proto/stored/codecs.hpp.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "proto/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

// One file of a submission.
struct SourceFile {
  std::string path;
  std::string data;  // the contents as base64url text, undecoded

  bool operator==(const SourceFile&) const = default;

  static constexpr auto schema = json::record("SourceFile",
      json::field<&SourceFile::path>("path", json::Default),
      json::field<&SourceFile::data>("data", json::Default));
};

// Reads the stored files of one submission: a JSON array (anything else
// fails with "invalid type: ..., expected a sequence"), each element a
// SourceFile, in the order of the array; the first element that fails fails
// the list.
[[nodiscard]] Result<std::vector<SourceFile>, json::Error> read_source_files(std::string_view text);

}  // namespace qev::stored
