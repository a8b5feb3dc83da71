// Invite links: the one line of text that tells the app where a server is,
// which invite code to use and which certificate to expect:
//   "qev://" host-part "/" code "/" fp    or, without a code,   "qev://" host-part "/-/" fp
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace qev::control {

// The UDP port a link leaves out.
inline constexpr std::uint16_t kDefaultPort = 7766;

// host ":" port, with the host in square brackets when it holds a ":" (an
// IPv6 address), e.g. "[2001:db8::1]:9000".
std::string host_port(std::string_view host, std::uint16_t port);

// The invite link. The host-part is the (bracketed) host alone on the default
// port, else host_port; fp is the unpadded base64url of the fingerprint's
// first 9 bytes (all of it when shorter), 12 characters for a SHA-256.
std::string invite_link(std::string_view host, std::uint16_t port,
                        std::optional<std::string_view> token, ByteView fingerprint);

}  // namespace qev::control
