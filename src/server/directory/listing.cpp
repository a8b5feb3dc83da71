/*
 * Builds the listing from stored settings, invite codes, the member count and an icon file. The
 * icon is read and checked first, and one that is missing or unusable leaves the listing without
 * icon fields instead of failing it. `same_but_time` compares two listings whose timestamps may
 * differ.
 */
#include "server/directory/listing.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"
#include "proto/vanity.hpp"

namespace qev::directory {
namespace {

// The id becomes a file name under the files folder; 32 hex digits leave no room for a slash or
// dots that would lead elsewhere.
bool is_file_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// At most `limit` + 1 bytes of the file, so that an oversized file is seen
// as such without reading it whole.
std::optional<Bytes> read_capped(const std::filesystem::path& path, std::size_t limit) {
  auto bytes = platform::read_whole<Bytes>(path, limit + 1);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

std::string to_json(const Listing& listing) { return json::to_json(listing); }

bool same_but_time(const Listing& a, const Listing& b) {
  // Copying `b` and levelling its time leaves the comparison to the type's own `==`.
  Listing untimed = b;
  untimed.ts = a.ts;
  return a == untimed;
}

std::optional<Bytes> icon(ListingStore& store, const std::filesystem::path& files_folder) {
  const std::optional<std::string> id = store.setting("icon");
  if (!id || !is_file_id(*id)) return std::nullopt;
  std::optional<Bytes> bytes = read_capped(files_folder / *id, kMaxIconBytes);
  if (!bytes || !is_png_icon(*bytes)) return std::nullopt;
  return bytes;
}

Listing listing(ListingStore& store, const std::filesystem::path& files_folder,
                std::string host, std::uint16_t port, std::optional<std::uint32_t> online,
                bool send_icon, std::int64_t now_ms) {
  const std::optional<Bytes> icon_bytes = icon(store, files_folder);
  Listing out;
  // An unset value differs from "0" as well, so short links are on by default.
  if (store.setting("short_links") != "0") {
    out.codes = store.listed_invite_codes();
    if (auto vanity = store.setting("vanity"); vanity && !vanity->empty())
      out.vanity = std::move(*vanity);
  }
  // A clock set before 1970 gives 0, not a negative time.
  out.ts = std::max<std::int64_t>(now_ms, 0);
  out.host = std::move(host);
  out.port = port;
  out.name = store.setting("name").value_or("");
  out.members = store.member_count();
  out.online = online;
  // The hash goes out whenever there is an icon, its bytes only when `send_icon` asks for them.
  if (icon_bytes) {
    out.icon_sha = hash_hex(*icon_bytes);
    if (send_icon) out.icon = encoding::base64url_encode(*icon_bytes);
  }
  return out;
}

}  // namespace qev::directory
