// Socket addresses as the system's socket calls take and give them, for the
// transport's own sockets (udp_linux.cpp, udp_windows.cpp) and their
// diagnostic texts. Pure functions.
#pragma once

#include <asio/ip/udp.hpp>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace qev::udp::detail {

// "127.0.0.1:7766", "[::1]:7766".
inline std::string endpoint_text(const asio::ip::udp::endpoint& ep) {
  const std::string addr = ep.address().to_string();
  return (ep.address().is_v6() ? "[" + addr + "]" : addr) + ":" + std::to_string(ep.port());
}

// The endpoint of the first `len` bytes of a socket address (an asio
// endpoint has the layout of the system's sockaddr).
inline asio::ip::udp::endpoint from_sockaddr(const void* address, std::size_t len) {
  asio::ip::udp::endpoint ep;
  const std::size_t n = std::min<std::size_t>(len, ep.capacity());
  std::memcpy(ep.data(), address, n);
  ep.resize(n);
  return ep;
}

inline bool is_v4_or_mapped(const asio::ip::address& a) {
  return a.is_v4() || (a.is_v6() && a.to_v6().is_v4_mapped());
}

inline asio::ip::address_v4 as_v4(const asio::ip::address& a) {
  return a.is_v4() ? a.to_v4() : asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
}

}  // namespace qev::udp::detail
