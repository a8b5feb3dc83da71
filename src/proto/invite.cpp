/*
 * Builds the link by appending to one string; a host that holds a colon is bracketed, so the
 * port's colon stays unambiguous.
 */
#include "proto/invite.hpp"

#include <algorithm>

#include "proto/encoding.hpp"

namespace qev::control {
namespace {

// Expects the host without brackets: "[::1]" would come out as "[[::1]]".
void append_host(std::string& out, std::string_view host) {
  const bool bracket = host.find(':') != std::string_view::npos;
  if (bracket) out.push_back('[');
  out.append(host);
  if (bracket) out.push_back(']');
}

}  // namespace

std::string host_port(std::string_view host, std::uint16_t port) {
  std::string out;
  append_host(out, host);
  out.push_back(':');
  out.append(std::to_string(port));
  return out;
}

std::string invite_link(std::string_view host, std::uint16_t port,
                        std::optional<std::string_view> token, ByteView fingerprint) {
  std::string out = "qev://";
  if (port == kDefaultPort) {
    append_host(out, host);
  } else {
    out.append(host_port(host, port));
  }
  out.push_back('/');
  // The dash holds the code's place, so the fingerprint stays the third part.
  out.append(token ? *token : "-");
  out.push_back('/');
  // Nine is a multiple of three, so base64 needs no padding here.
  encoding::append_base64url(out, fingerprint.subview(0, std::min<std::size_t>(fingerprint.size(), 9)));
  return out;
}

}  // namespace qev::control
