/*
 * Reads reply text into an AnnounceReply through the record's own schema.
 */
#include "proto/stored/announce_reply.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<AnnounceReply, json::Error> read_announce_reply(std::string_view text) {
  return read<AnnounceReply>(text);
}

}  // namespace qev::stored
