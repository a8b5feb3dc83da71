// Text rules about hosts: whether a host in an invite link is one that
// others can reach (short links only work for those), and what a directory
// URL is called in messages and whether it names this machine.
//
// Pure functions, safe from any thread.
#pragma once

#include <string_view>

namespace qev::directory {

// Whether others can reach `host`. White space around it and brackets
// ("[::1]") are ignored. False for "localhost" in any case, the IPv4
// addresses 0.0.0.0 and 127.x.x.x, and the IPv6 addresses :: and ::1; true
// for every other address (private and link-local ones too) and for any
// text that is no address (a host name, the empty text).
bool is_public_host(std::string_view host);

// The part of a directory URL that messages name: the text after the first
// "://" (the whole URL without one), without trailing "/". A port or path
// stays: "http://localhost:8443/x/" gives "localhost:8443/x".
std::string_view host_of(std::string_view url);

// Whether `host` (a URL's host, brackets allowed) is this machine:
// "localhost" in any case or a loopback address (127.x.x.x, ::1).
bool is_loopback_host(std::string_view host);

// Whether the directory URL names this machine, in which case no proxy is
// used for it: host_of(url) cut at its first ":" is exactly "127.0.0.1" or
// "localhost", or host_of(url) begins with "[::1]".
bool names_this_machine(std::string_view url);

}  // namespace qev::directory
