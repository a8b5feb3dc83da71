// The one place where the 94-way held reading, copying and comparing of
// ToServer are compiled (its quick reading is to_server_quick.cpp): every
// other file goes through these functions.
#include "proto/requests/poker/to_server.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

ToServer::ToServer() = default;
ToServer::ToServer(const ToServer&) = default;
ToServer::ToServer(ToServer&&) noexcept = default;
ToServer& ToServer::operator=(const ToServer&) = default;
ToServer& ToServer::operator=(ToServer&&) noexcept = default;
ToServer::~ToServer() = default;
bool ToServer::operator==(const ToServer& other) const {
  return static_cast<const OneOf&>(*this) == static_cast<const OneOf&>(other);
}

bool read_to_server(json::ValueReader& r, ToServer& out) { return json::read_tagged(r, out); }

}  // namespace qev::requests
