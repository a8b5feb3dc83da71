// The held reading of the request catalogue: what words every error.
#include "proto/requests/request.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_request(json::ValueReader& r, Request& out) { return json::read_tagged(r, out); }

bool read_request_text(json::TextReader& r, Request& out) { return json::read_tagged_text(r, out); }

}  // namespace qev::requests
