/*
 * Reads one stored sealed body through the shared whole-text read template.
 */
#include "proto/stored/sealed.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<sealed::Sealed, json::Error> read_sealed(std::string_view text) { return read<sealed::Sealed>(text); }

}  // namespace qev::stored
