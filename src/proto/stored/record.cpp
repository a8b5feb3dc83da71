/*
 * Reads one player Record by instantiating the shared read template.
 */
#include "proto/stored/record.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<Record, json::Error> read_record(std::string_view text) { return read<Record>(text); }

}  // namespace qev::stored
