// The banner a started server prints: where it runs, its data folder, the
// owner link while one is live, the invite link for friends, and, when the
// links carry a local address, how to make them work from outside.
//
// Pure function, safe from any thread.
#pragma once

#include <asio/ip/udp.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace qev::server {

struct BannerFacts {
  std::string name;                 // the community's name as members see it
  asio::ip::udp::endpoint address;  // the bound address, with its real port
  std::filesystem::path data;       // the data folder as given
  std::optional<std::string> owner_link;
  std::string invite_link;
  bool public_host_stored = false;  // false: the links use a local address
};

// The whole banner, line by line, ending with "  Press Ctrl+C to stop.\n".
std::string banner_text(const BannerFacts& facts);

}  // namespace qev::server
