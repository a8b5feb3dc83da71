// The text rules of the community requests: what members may call their
// server, channels, GIFs and emoji, what a topic or description may hold,
// and which texts count as an emoji for a reaction. Lengths count Unicode
// characters unless bytes are said.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qev::conn {

// The characters of `text` in order without those below U+0020 and from
// U+007F to U+009F, stopping once `limit` characters are kept.
std::string sanitize_text(std::string_view text, std::size_t limit);

// A channel topic or the server's description.
inline constexpr std::size_t kMaxTopic = 300;
inline std::string clean_topic(std::string_view text) { return sanitize_text(text, kMaxTopic); }

// The server's name: the word rule to 48 characters; none when nothing is
// left.
std::optional<std::string> clean_server_name(std::string_view text);

// A display name by the display-name rule (control::clean_name); none when
// it is refused or nothing is left of it.
std::optional<std::string> clean_display_name(std::string_view name);

// A channel's name: the word rule to 64 characters, emoji sequences kept.
std::optional<std::string> clean_channel_name(std::string_view name);

// A role's name: the word rule to 32 characters.
std::optional<std::string> clean_role_name(std::string_view name);

// A GIF's name: trimmed of Unicode white space, 1 to 40 characters, without
// "<", ">" or ":"; none otherwise.
inline constexpr std::size_t kMaxGifName = 40;
std::optional<std::string> clean_gif_name(std::string_view name);

// Whether two names are the same with ASCII letters compared in one case
// (the clash rule of emoji and GIF names).
bool same_name(std::string_view a, std::string_view b);

// A reference to one of the community's own emoji, "<name:id>" or
// "<a:name:id>": text that begins with "<", ends with ">" and is at most 120
// bytes. Gives its id, the part after the last ":" once the trailing ">"s
// are gone; none when the text is no such reference.
std::optional<std::string_view> custom_emoji_id(std::string_view text);

// The reference under which a reaction with one of the community's emoji is
// stored: "<a:" for an animated one or "<:", its name, ":", its id and ">".
std::string custom_emoji_text(std::string_view name, std::string_view id, bool animated);

// Whether the text may stand as a Unicode emoji: 1 to 32 bytes, no white
// space, no invisible or control characters but the joiner, the tags and
// U+FE0F, and ASCII only as the digits, "*" and "#" of a keycap sequence.
bool is_unicode_emoji(std::string_view text);

// A C0 or C1 control character (U+0000-U+001F, U+007F-U+009F).
bool is_control(char32_t c);

}  // namespace qev::conn
