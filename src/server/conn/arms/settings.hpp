// The dispatcher's arms of server-wide settings: the community's icon, the
// keys of the two GIF search services the clients use, and the voice
// channel idle members are moved to. Each setting lives in the database's
// settings and reaches every member in the server view.
//
// The poker hand-off that belongs beside them waits for the casino's
// request handling: until then `poker` is answered as a request this server
// cannot serve.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proto/requests/server.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxGiphyKey = 64;
inline constexpr std::size_t kMaxKlipyKey = 128;
inline constexpr std::uint32_t kMaxAfkMinutes = 1440;

// A GIF service key as it is stored: white space trimmed from both ends,
// at most `limit` bytes of ASCII letters and digits (and, with `dashes`,
// "_" and "-"); none when it is not such a key. The empty key (the service
// off) passes.
std::optional<std::string> clean_gif_key(std::string_view key, std::size_t limit, bool dashes);

// The stored form of the AFK setting: "off" without a channel, else the
// channel id and the minutes (0 read as 1, at most kMaxAfkMinutes) with one
// space between.
std::string afk_value(std::optional<std::int64_t> channel_id, std::uint32_t minutes);

Reply set_server_icon(Context& cx, const requests::SetServerIcon& r);
Reply set_giphy_key(Context& cx, const requests::SetGiphyKey& r);
Reply set_klipy_key(Context& cx, const requests::SetKlipyKey& r);
Reply set_afk(Context& cx, const requests::SetAfk& r);

}  // namespace qev::conn
