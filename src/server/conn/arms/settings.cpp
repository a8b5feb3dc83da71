/*
 * Checks and stores server-wide settings, then tells the members. Each setter keeps one order: the
 * caller's right, the value, the write through db::meta_set, then the broadcast of the server
 * view. A refusal or a failed write returns before the broadcast, so members are not told of a
 * change that was not stored. Both GIF keys go through store_gif_key.
 */
#include "server/conn/arms/settings.hpp"

#include <algorithm>

#include "db/channels.hpp"
#include "db/files.hpp"
#include "db/settings.hpp"
#include "proto/unicode.hpp"
#include "server/conn/checks.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"
#include "server/hub/views.hpp"

namespace qev::conn {
namespace {

constexpr std::string_view kGifSearchOwnerOnly = "Only the server's owner can set up GIF search.";

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The key arrives already cleaned, with none meaning it was malformed. The owner check still comes
// first, so anyone else gets the owner refusal whatever they sent. An empty key is a value, not
// none, and is stored.
Reply store_gif_key(Context& cx, std::string_view setting, const std::optional<std::string>& key,
                    std::string_view refusal) {
  if (!cx.actor.is_owner()) return forbidden(std::string(kGifSearchOwnerOnly));
  if (!key) return bad_request(std::string(refusal));
  if (auto s = db::meta_set(cx.hub.db, setting, *key); !s) return internal_error(s.error());
  hub::broadcast_server(cx.hub);
  return ok();
}

}  // namespace

std::optional<std::string> clean_gif_key(std::string_view key, std::size_t limit, bool dashes) {
  const std::string_view trimmed = unicode::trim(key);
  // The limit applies after trimming: with a limit of 64, a key of 64 letters between spaces still
  // passes.
  if (trimmed.size() > limit) return std::nullopt;
  // all_of holds for an empty range, which lets the empty key through. Every byte of a non-ASCII
  // character falls outside the ranges, so such a key is refused.
  const bool allowed = std::all_of(trimmed.begin(), trimmed.end(),
                                   [&](char c) { return ascii_alnum(c) || (dashes && (c == '_' || c == '-')); });
  if (!allowed) return std::nullopt;
  return std::string(trimmed);
}

std::string afk_value(std::optional<std::int64_t> channel_id, std::uint32_t minutes) {
  if (!channel_id) return "off";
  // For channel 12, 0 minutes gives "12 1" and 5000 minutes gives "12 1440".
  return std::to_string(*channel_id) + " " + std::to_string(std::clamp<std::uint32_t>(minutes, 1, kMaxAfkMinutes));
}

Reply set_server_icon(Context& cx, const requests::SetServerIcon& r) {
  if (auto c = require(cx, perm::manage_server, "change the server's icon"); !c) return fail(std::move(c).error());
  if (r.file_id) {
    const auto file = db::file_by_id(cx.hub.db, *r.file_id);
    // The picture must have been uploaded by the caller and as an avatar; a missing file and a
    // wrong one get the same refusal.
    if (!file || file->owner != cx.user() || file->kind != requests::FileKind::avatar) {
      return bad_request("upload the picture first");
    }
  }
  // Read before the write below replaces it, since the old id is needed for the cleanup. No icon
  // is the empty string. Setting the same icon again makes old equal now, which keeps the picture
  // in use from being dropped.
  const std::string old = db::meta_get(cx.hub.db, db::key::icon).value_or("");
  const std::string now = r.file_id.value_or("");
  if (auto s = db::meta_set(cx.hub.db, db::key::icon, now); !s) return internal_error(s.error());
  // The new icon is stored first: a failure below leaves at worst an unused
  // old picture, never a missing icon.
  if (!old.empty() && old != now && db::drop_picture_if_unused(cx.hub.db, old)) {
    hub::delete_files(cx.hub, std::vector<std::string>{old});
  }
  hub::broadcast_server(cx.hub);
  hub::directory_changed(cx.hub);
  return ok();
}

Reply set_giphy_key(Context& cx, const requests::SetGiphyKey& r) {
  return store_gif_key(cx, db::key::giphy_key, clean_gif_key(r.key, kMaxGiphyKey, false),
                       "that doesn't look like a GIPHY API key (letters and numbers, from developers.giphy.com)");
}

Reply set_klipy_key(Context& cx, const requests::SetKlipyKey& r) {
  return store_gif_key(cx, db::key::klipy_key, clean_gif_key(r.key, kMaxKlipyKey, true),
                       "that doesn't look like a KLIPY app key (letters and numbers, from partner.klipy.com)");
}

Reply set_afk(Context& cx, const requests::SetAfk& r) {
  if (auto c = require(cx, perm::manage_server, "set the AFK channel"); !c) return fail(std::move(c).error());
  if (r.channel_id) {
    auto channel = db::channel(cx.hub.db, *r.channel_id);
    // A missing channel passes this line and gets the refusal below; other lookup errors are
    // reported as internal instead of blaming the chosen channel.
    if (!channel && !channel.error().is(Code::not_found)) return internal_error(channel.error());
    if (!channel || channel->kind != records::ChannelKind::voice || channel->private_) {
      return bad_request("The AFK channel has to be a voice channel everyone can see.");
    }
  }
  if (auto s = db::meta_set(cx.hub.db, db::key::afk, afk_value(r.channel_id, r.minutes)); !s) {
    return internal_error(s.error());
  }
  hub::broadcast_server(cx.hub);
  return ok();
}

}  // namespace qev::conn
