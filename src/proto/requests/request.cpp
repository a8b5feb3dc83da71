// The one place where the 92-way copying, moving and destroying of Request
// are compiled: every other file calls these.
#include "proto/requests/request.hpp"

namespace qev::requests {

Request::Request() = default;
Request::Request(const Request&) = default;
Request::Request(Request&&) noexcept = default;
Request& Request::operator=(const Request&) = default;
Request& Request::operator=(Request&&) noexcept = default;
Request::~Request() = default;

}  // namespace qev::requests
