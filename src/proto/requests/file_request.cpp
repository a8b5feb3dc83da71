#include "proto/requests/file_request.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

Result<FileRequest, json::Error> read_file_request(std::string_view text) {
  return json::read_text<FileRequest>(text);
}

}  // namespace qev::requests
