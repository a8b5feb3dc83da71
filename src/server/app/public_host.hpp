// The host that invite links carry: the one the operator stored, else an
// address this machine can be reached at.
//
// Thread safety: pure functions, except lan_address(), which asks the
// operating system and may be called from any thread.
#pragma once

#include <asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace qev::server {

// The host used when nothing better is known.
inline constexpr std::string_view kDefaultLocalHost = "127.0.0.1";

// This machine's address on its local network: the source address the
// operating system picks for a route to a public address (a UDP "connect",
// which sends nothing). None when that fails or gives the unspecified address.
std::optional<std::string> lan_address();

// The host invite links of a running server carry:
//   1. `stored` (the setting "public_host") when present and not empty;
//   2. the bound address when it is a loopback one (IPv6 without brackets);
//   3. `lan` when there is one;
//   4. kDefaultLocalHost.
std::string settle_public_host(const std::optional<std::string>& stored,
                               const asio::ip::address& bound,
                               const std::optional<std::string>& lan);

// The host the invite subcommand's link carries: `given` (the --public-host
// value, unchanged) when it holds more than white space, else `stored` when
// not empty, else `lan`, else kDefaultLocalHost.
std::string link_host(const std::optional<std::string>& given,
                      const std::optional<std::string>& stored,
                      const std::optional<std::string>& lan);

}  // namespace qev::server
