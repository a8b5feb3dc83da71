// The files of a plugin or skin submission as the server stores them: the
// column `files` of the table `plugin_submissions` holds one JSON array of
// records::SourceFile, written by json::write. Both fields default to the
// empty text, so no file ever fails for a missing field or a short array;
// the texts are taken as they stand ("data" is not decoded, "path" not
// tested: the code that uses the files tests them).
//
// Thread safety: pure functions.
#pragma once

#include <string_view>
#include <vector>

#include "proto/json/error.hpp"
#include "proto/records/inbox.hpp"
#include "base/result.hpp"

namespace qev::stored {

// Reads the stored files of one submission: a JSON array (anything else
// fails with "invalid type: ..., expected a sequence"), each element a
// SourceFile, in the order of the array; the first element that fails fails
// the list.
[[nodiscard]] Result<std::vector<records::SourceFile>, json::Error> read_source_files(std::string_view text);

}  // namespace qev::stored
