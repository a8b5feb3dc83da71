// The quick attempt at ToServer straight from the text, in a file of its own
// so that neither this nor to_server.cpp compiles all of ToServer's reading.
#include "proto/requests/poker/to_server.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_to_server_quick(json::TextReader& r, ToServer& out) { return json::read_tagged_quick(r, out); }

}  // namespace qev::requests
