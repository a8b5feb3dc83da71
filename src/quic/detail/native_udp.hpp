// The transport's own UDP socket on this system: built by udp_linux.cpp
// or udp_windows.cpp, used by udp::bind_endpoint.
#pragma once

#include <asio/ip/udp.hpp>

#include <cstddef>
#include <memory>
#include <system_error>

#include "quic/config.hpp"
#include "quic/udp.hpp"

namespace qev::udp::detail {

// Lets an IPv6 socket, before it is bound, take IPv4 peers too. Linux
// sockets do by default; Windows ones must be told.
std::error_code dual_stack(asio::ip::udp::socket& unbound);

// The transport's socket around `bound`, which configure_native has set up
// and which is non-blocking; asks the system for the buffer sizes of
// `config` (it may grant less).
std::unique_ptr<Socket> make_native(asio::ip::udp::socket bound, const quic::EndpointConfig& config);

// Bytes of unread datagrams the system holds for `socket`, as it reports
// them.
std::size_t receive_buffer_of(asio::ip::udp::socket& socket);

// Lets `unbound` share the port it is about to be bound to with the other
// sockets of this process that ask the same, each peer's datagrams always
// reaching the same one of them (Linux: SO_REUSEPORT, which spreads the
// peers by their addresses). An error where the system shares no port
// that way (Windows): the endpoint then reads one socket alone.
std::error_code share_port(asio::ip::udp::socket& unbound);

}  // namespace qev::udp::detail
