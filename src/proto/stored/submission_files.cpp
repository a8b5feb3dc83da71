/*
 * Reads the stored file list by instantiating the shared template for a vector.
 */
#include "proto/stored/submission_files.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<std::vector<records::SourceFile>, json::Error> read_source_files(std::string_view text) {
  return read<std::vector<records::SourceFile>>(text);
}

}  // namespace qev::stored
