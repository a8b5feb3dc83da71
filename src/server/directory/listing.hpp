// The Listing: what the server tells the home service about itself in an
// announcement (address, name, counts, the invite codes it may turn into
// short links, the community's own code and its icon), and how it is
// gathered from the community's stored state and the folder of stored files.
//
// Listing is plain data. listing() and icon() read through a ListingStore,
// which the caller makes safe to use from its thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "proto/json/schema.hpp"

namespace qev::directory {

struct Listing {
  std::int64_t ts = 0;  // wall clock at gathering, ms since the Unix epoch
  std::string host;     // the host that invite links carry
  std::uint16_t port = 0;
  std::string name;
  std::optional<std::uint32_t> members;
  std::optional<std::uint32_t> online;  // distinct members online
  std::vector<std::string> codes;       // invite codes the home service may shorten
  std::optional<std::string> vanity;    // the community's own short code
  std::optional<std::string> icon_sha;  // SHA-256 of the icon, 64 lowercase hex digits
  std::optional<std::string> icon;      // the icon file, unpadded base64url

  bool operator==(const Listing&) const = default;

  // The JSON form: compact, in this order, absent optionals left out.
  static constexpr auto schema = json::record("Listing",
      json::field<&Listing::ts>("ts"),
      json::field<&Listing::host>("host"),
      json::field<&Listing::port>("port"),
      json::field<&Listing::name>("name"),
      json::field<&Listing::members>("members", json::omit_default),
      json::field<&Listing::online>("online", json::omit_default),
      json::field<&Listing::codes>("codes"),
      json::field<&Listing::vanity>("vanity", json::omit_default),
      json::field<&Listing::icon_sha>("icon_sha", json::omit_default),
      json::field<&Listing::icon>("icon", json::omit_default));
};

// The payload text that is signed and posted.
std::string to_json(const Listing& listing);

// Equal in every field but the time of gathering.
bool same_but_time(const Listing& a, const Listing& b);

// What gathering a Listing reads of the community's stored state. The
// database (through an adapter) and the hub implement it. Every read folds
// a failure into "nothing": an announcement never fails for a bad row.
class ListingStore {
 public:
  virtual ~ListingStore() = default;
  // A setting ("name", "short_links", "vanity", "icon", ...); nothing when
  // absent or unreadable.
  virtual std::optional<std::string> setting(std::string_view key) = 0;
  // Members that count (not banned, not bots); 0 when unreadable.
  virtual std::uint32_t member_count() = 0;
  // The codes the home service may shorten: at most 1,000 live invites
  // marked listed that grant the member role, are no bot invites and are
  // not the vanity code, newest first.
  virtual std::vector<std::string> listed_invite_codes() = 0;
};

// The largest icon that is ever read or announced.
inline constexpr std::size_t kMaxIconBytes = 262'144;

// The icon file when the home service may show it: the setting "icon" names
// a file of `files_folder` by 32 hexadecimal digits, and the file is a PNG
// of 8 to kMaxIconBytes bytes. Nothing otherwise, and on any read error.
std::optional<Bytes> icon(ListingStore& store, const std::filesystem::path& files_folder);

// Gathers a Listing at `now_ms` (negative counts as 0). Codes and vanity are
// left out while the setting "short_links" is exactly "0"; icon_sha is
// there whenever icon() gives bytes, the icon itself only with `send_icon`.
Listing listing(ListingStore& store, const std::filesystem::path& files_folder,
                std::string host, std::uint16_t port, std::optional<std::uint32_t> online,
                bool send_icon, std::int64_t now_ms);

}  // namespace qev::directory
