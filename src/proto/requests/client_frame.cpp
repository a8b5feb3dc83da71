/*
 * Reads a client frame by its schema, with the reader's default placing of body errors.
 */
#include "proto/requests/client_frame.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

Result<ClientFrame, json::Error> read_client_frame(std::string_view body) {
  return json::read_text<ClientFrame>(body);
}

}  // namespace qev::requests
