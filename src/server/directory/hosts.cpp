#include "server/directory/hosts.hpp"

#include <asio/ip/address.hpp>

#include <string>

#include "proto/unicode.hpp"

namespace qev::directory {
namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether `text` is the usual dotted form of `v4`. Some systems also read
// "127.0.0" or "01.2.3.4" as IPv4 addresses and others refuse them: here
// they are names on every system.
bool plain_ipv4(const asio::ip::address_v4& v4, std::string_view text) { return v4.to_string() == text; }

}  // namespace

bool is_public_host(std::string_view host) {
  std::string_view h = unicode::trim(host);
  while (!h.empty() && h.front() == '[') h.remove_prefix(1);
  while (!h.empty() && h.back() == ']') h.remove_suffix(1);
  if (equals_ignoring_ascii_case(h, "localhost")) return false;

  const std::string text(h);
  std::error_code ec;
  const auto v4 = asio::ip::make_address_v4(text, ec);
  if (!ec && plain_ipv4(v4, text)) return !(v4.is_unspecified() || (v4.to_uint() >> 24) == 127);
  // Only a complete address counts: a zone suffix ("fe80::1%eth0") makes the
  // text a name like any other.
  if (text.find('%') == std::string::npos) {
    const auto v6 = asio::ip::make_address_v6(text, ec);
    if (!ec) return !(v6.is_unspecified() || v6.is_loopback());
  }
  return true;
}

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (equals_ignoring_ascii_case(host, "localhost")) return true;
  std::error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback() && (!address.is_v4() || plain_ipv4(address.to_v4(), host));
}

std::string_view host_of(std::string_view url) {
  if (const std::size_t at = url.find("://"); at != std::string_view::npos)
    url.remove_prefix(at + 3);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

bool names_this_machine(std::string_view url) {
  const std::string_view host = host_of(url);
  const std::string_view cut = host.substr(0, host.find(':'));
  return cut == "127.0.0.1" || cut == "localhost" || host.starts_with("[::1]");
}

}  // namespace qev::directory
