// The quick attempt at the request catalogue, straight from the text.
#include "proto/requests/request.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_request_quick(json::TextReader& r, Request& out) { return json::read_tagged_quick(r, out); }

}  // namespace qev::requests
