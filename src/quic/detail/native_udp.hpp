// The transport's own UDP socket on this system: built by udp_linux.cpp
// or udp_windows.cpp, used by udp::bind_endpoint.
#pragma once

#include <asio/ip/udp.hpp>

#include <cstddef>
#include <memory>
#include <vector>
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

// Lets `unbound` share the port it is about to be bound to with other
// sockets that ask the same (Linux: SO_REUSEPORT, which makes them a group
// that the system spreads the peers over). An error where the system
// shares no port that way (Windows): the endpoint then reads one socket
// alone.
std::error_code share_port(asio::ip::udp::socket& unbound);

// Keeps the group that `unbound` starts on its port to the first `members`
// sockets that join it, `unbound` first: each peer's datagrams reach one of
// them, by the peer's address and port, always the same one, and never a
// socket that joins the group later (another program of this user that
// asks to share the port). An error where the system cannot: the group must
// then not be made. REQUIRES: `unbound` asked share_port, is not bound,
// and the other members bind right after it, one after the other.
std::error_code keep_group_to_first(asio::ip::udp::socket::native_handle_type unbound, std::size_t members);

// Once every member of `group` is bound, in the order they joined it: has
// the system refuse the port to any socket bound after them, where it can
// (best effort; udp_linux.cpp says where and how).
void seal_group(std::vector<asio::ip::udp::socket>& group);

}  // namespace qev::udp::detail
