/*
 * Decides which vanity names a member may take, and supplies random names, short links, content
 * hashes and an icon check. A requested name passes the shape test first and the reserved lists
 * second, so the lists need only lowercase entries.
 */
#include "proto/vanity.hpp"

#include <algorithm>
#include <array>

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"

namespace qev::directory {
namespace {

using namespace std::string_view_literals;

// In byte order, for binary search. The generic names of a web site and an
// app, the product's present and former names, the maker, the connector
// that signs skins and makes sound files, and two other chat products.
constexpr std::array kReservedWords = {
    "about"sv, "account"sv, "admin"sv, "alpha"sv, "android"sv, "api"sv, "app"sv, "apps"sv,
    "assets"sv, "beta"sv, "blog"sv, "bot"sv, "bots"sv, "css"sv, "dev"sv, "discord"sv, "doc"sv,
    "docs"sv, "download"sv, "downloads"sv, "faq"sv, "favicon"sv, "fonts"sv, "get"sv, "help"sv,
    "home"sv, "icons"sv, "images"sv, "img"sv, "index"sv, "install"sv, "invite"sv, "invites"sv,
    "ios"sv, "js"sv, "latest"sv, "legal"sv, "library"sv, "linux"sv, "login"sv, "mac"sv, "macos"sv,
    "mail"sv, "mod"sv, "moderator"sv, "mods"sv, "news"sv, "null"sv, "official"sv, "og"sv,
    "owner"sv, "plugin"sv, "plugins"sv, "privacy"sv, "qev"sv, "register"sv, "release"sv,
    "releases"sv, "robots"sv, "root"sv, "security"sv, "server"sv, "servers"sv, "settings"sv,
    "setup"sv, "signin"sv, "signup"sv, "sitemap"sv, "skin"sv, "skins"sv, "staff"sv, "static"sv,
    "status"sv, "sulvan"sv, "support"sv, "talwick"sv, "team"sv, "teamspeak"sv, "terms"sv,
    "test"sv, "undefined"sv, "update"sv, "updates"sv, "vorne"sv, "vps"sv, "windows"sv, "www"sv,
};
// Catches a word added or dropped by accident, but not one out of order, which would make the
// binary search miss entries.
static_assert(kReservedWords.size() == 87);

// Scanned one by one, so order is free here. "admin" also blocks "administrator", while the hyphen
// in "bot-" leaves "bottle" free; plain "bot" is in the word list.
constexpr std::array kReservedPrefixes = {
    "qev"sv,   "talwick"sv, "bot-"sv,    "api-"sv,     "owner"sv,     "invite"sv,
    "admin"sv, "staff"sv,   "support"sv, "official"sv, "well-known"sv,
};

bool vanity_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

bool is_reserved(std::string_view name) {
  if (std::binary_search(kReservedWords.begin(), kReservedWords.end(), name)) return true;
  return std::any_of(kReservedPrefixes.begin(), kReservedPrefixes.end(),
                     [&](std::string_view prefix) { return name.starts_with(prefix); });
}

std::optional<std::string> vanity_problem(std::string_view name) {
  // The length test comes first, so front() and back() never see an empty name. Allowed characters
  // are single bytes, so size() counts characters. "og" fails here for its length before the
  // reserved test is reached.
  if (name.size() < 3 || name.size() > 32 || !std::all_of(name.begin(), name.end(), vanity_char) ||
      name.front() == '-' || name.back() == '-') {
    return std::string(kVanityShapeProblem);
  }
  if (is_reserved(name)) return "That one is kept for " + std::string(kHomeHost) + " itself.";
  return std::nullopt;
}

std::string random_vanity() {
  // The generator is passed in as a callable that fills whatever block it is given with
  // cryptographic random bytes.
  return random_vanity_from([](std::span<std::uint8_t> block) { crypto::random_bytes(block); });
}

std::string short_link(std::string_view code) {
  std::string out(kHomeUrl);
  out.push_back('/');
  out.append(code);
  return out;
}

std::string hash_hex(ByteView bytes) { return encoding::hex_lower(crypto::sha256(bytes)); }

bool is_png_icon(ByteView bytes) {
  // The size test guarantees the eight bytes compared with the PNG signature. Nothing after them
  // is examined, so a match does not prove that the image decodes.
  return bytes.size() >= 8 && bytes.size() <= 262'144 && bytes.subview(0, 8).text() == "\x89PNG\r\n\x1A\n";
}

}  // namespace qev::directory
