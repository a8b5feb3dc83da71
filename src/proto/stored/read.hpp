// Reading stored records straight from their JSON text (see
// proto/stored/codecs.hpp): the entries in text order, the reader's error
// texts with " at line L column C", an array form longer than the record
// refused as "trailing characters", and only whitespace after the value.
//
// Thread safety: pure functions of their arguments.
#pragma once

#include <string_view>

#include "proto/json/error.hpp"
#include "proto/json/read.hpp"
#include "base/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

// Reads one T (by `Codec` when one is given) from a whole stored text.
template <class T, class Codec = json::Auto>
[[nodiscard]] Result<T, json::Error> read(std::string_view text) {
  return json::read_text<T, Codec>(text);
}

}  // namespace qev::stored
