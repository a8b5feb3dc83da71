/*
 * Picks the host name or address put into invite links, falling from what the operator chose
 * through the LAN address to the local default.
 */
#include "server/app/public_host.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "proto/unicode.hpp"

namespace qev::server {

std::optional<std::string> lan_address() {
  // Any public address reached through the default route serves; nothing
  // is sent to it.
  const asio::ip::udp::endpoint resolver(asio::ip::make_address_v4("8.8.8.8"), 80);
  try {
    // The context is never run, as each call on the socket is synchronous.
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::address_v4::any(), 0));
    // Without a route this throws, and the handler turns that into no address.
    socket.connect(resolver);
    const asio::ip::address local = socket.local_endpoint().address();
    if (local.is_unspecified()) return std::nullopt;
    return local.to_string();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::string settle_public_host(const std::optional<std::string>& stored,
                               const asio::ip::address& bound,
                               const std::optional<std::string>& lan) {
  if (stored && !stored->empty()) return *stored;
  // Comes before `lan` because a server bound to loopback can't be reached at its LAN address.
  if (bound.is_loopback()) return bound.to_string();
  if (lan) return *lan;
  return std::string(kDefaultLocalHost);
}

std::string link_host(const std::optional<std::string>& given,
                      const std::optional<std::string>& stored,
                      const std::optional<std::string>& lan) {
  // Trimming only decides whether anything was given.
  if (given && !unicode::trim(*given).empty()) return *given;
  if (stored && !stored->empty()) return *stored;
  if (lan) return *lan;
  return std::string(kDefaultLocalHost);
}

}  // namespace qev::server
