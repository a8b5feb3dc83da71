#include "proto/stored/submission_files.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<std::vector<SourceFile>, json::Error> read_source_files(std::string_view text) {
  return read<std::vector<SourceFile>>(text);
}

}  // namespace qev::stored
