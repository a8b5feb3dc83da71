// The dispatcher's arms of the soundboard: short clips that members in
// voice play for everyone in their channel. Managing the board (add, edit,
// remove) needs the right to manage expressions; playing takes a token of
// the session's sound bucket.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "proto/requests/assets.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxSoundName = 32;   // characters
inline constexpr std::size_t kMaxSoundEmoji = 80;  // bytes
inline constexpr std::size_t kMaxSounds = 200;

// A sound's name: characters below U+0020 and from U+007F to U+009F
// removed, white space trimmed; 1 to kMaxSoundName characters, else none.
std::optional<std::string> clean_sound_name(std::string_view name);

// A sound's emoji: white space trimmed; at most kMaxSoundEmoji bytes with no
// control character and no white space inside; the empty text passes.
std::optional<std::string> clean_sound_emoji(std::string_view emoji);

// The packet count of a valid sound file.
std::optional<std::uint16_t> sound_info(ByteView file);

// Negative volumes become 0, volumes above 1 become 1.
float clamp_volume(float volume);

Reply add_sound(Context& cx, const requests::AddSound& r);
Reply edit_sound(Context& cx, const requests::EditSound& r);
Reply remove_sound(Context& cx, const requests::RemoveSound& r);
Reply play_sound(Context& cx, const requests::PlaySound& r);

}  // namespace qev::conn
