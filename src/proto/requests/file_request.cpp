#include "proto/requests/file_request.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

Result<FileRequest, json::Error> read_file_request(std::string_view text) {
  // Unlike a control frame's request, whose body errors take the place after
  // its text, a file stream's body errors keep their bare text.
  return json::read_text<FileRequest>(text, json::BodyErrors::unplaced);
}

}  // namespace qev::requests
