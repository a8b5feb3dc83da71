/*
 * Reads the stored chat array through the shared reader and ChatLine's schema.
 */
#include "proto/stored/chat.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<std::vector<ChatLine>, json::Error> read_chat(std::string_view text) {
  return read<std::vector<ChatLine>>(text);
}

}  // namespace qev::stored
