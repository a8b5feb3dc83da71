// The command line of qev-server: top-level options, then at most one
// subcommand (none means `run`). Parsing never exits the process: it gives
// either the parsed Cli or what the parser would print and the status to end
// with (0 after --help and --version, 2 for every usage error).
//
// Pure functions, safe from any thread.
#pragma once

#include <asio/ip/udp.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "proto/env.hpp"

namespace qev::app {

inline constexpr std::uint16_t kDefaultPort = 7766;

struct Run {};
struct Invite {
  std::optional<std::uint32_t> uses;
  std::optional<std::uint64_t> hours;
};
struct OwnerInvite {};
struct MarkFixed {
  std::vector<std::int64_t> ids;  // one or more, in the order given
};
struct Links {};
using Command = std::variant<Run, Invite, OwnerInvite, MarkFixed, Links>;

struct Cli {
  std::filesystem::path data = "qev-data";
  asio::ip::udp::endpoint bind{asio::ip::address_v4::any(), kDefaultPort};
  std::optional<std::string> public_host;
  std::optional<std::string> name;
  std::optional<std::string> directory;
  Command command;  // Run when no subcommand is given
};

// Help, version or a usage error: what goes to standard output and to
// standard error, and the exit status.
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

// Parses the arguments after the program's name.
std::variant<Cli, ParseExit> parse_cli(std::span<const std::string> args);

// A number in plain decimal as people write it: digits only, no sign for
// unsigned types and only "-" for signed ones, no leading zeros, no white
// space, within T's range. "010", "0x10", " 5", "+5" and, for unsigned
// types, "-1" are refused rather than read some other way.
template <class T>
std::optional<T> parse_decimal(std::string_view text);

// An IPv4 address and port ("0.0.0.0:7766") or a bracketed IPv6 address
// and port ("[::1]:7766").
std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// The home service's address for a parsed command line: `--directory`, else
// QEV_DIRECTORY, else VORNE_DIRECTORY, else the built-in home service;
// trimmed of white space and trailing "/". None when that leaves the empty
// text, "none" or "off" (in any case): short links are off.
std::optional<std::string> directory_url(const std::optional<std::string>& option,
                                         const env::Lookup& lookup);
std::optional<std::string> directory_url(const Cli& cli);

}  // namespace qev::app
