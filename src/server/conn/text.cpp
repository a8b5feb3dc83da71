/*
 * Cleans or judges the texts that members supply. Server, channel and role names go to the shared
 * rules in control:: with a limit of their own, while GIF names and emoji are judged here. Where
 * an optional is returned, none means refused, so callers must test it.
 */
#include "server/conn/text.hpp"

#include "proto/names.hpp"
#include "proto/unicode.hpp"

namespace qev::conn {
namespace {

constexpr char32_t kKeycap = 0x20E3;

// Characters that are invisible or steer the layout, refused in an emoji
// outright.
bool refused_in_emoji(char32_t c) {
  switch (c) {
    case 0x00AD: case 0x034F: case 0x061C: case 0x115F: case 0x1160: case 0x17B4:
    case 0x17B5: case 0x2800: case 0x3164: case 0xFEFF: case 0xFFA0: case 0x1D159:
      return true;
    default:
      return false;
  }
}

// Ranges of format characters of which an emoji may hold only the joiner and
// the tag characters.
bool in_format_ranges(char32_t c) {
  // The range before the tag characters ends at U+FE0E, so U+FE0F, which asks for emoji
  // presentation, is not caught.
  return (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0E) || (c >= 0xE0000 && c <= 0xE007F);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string sanitize_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t kept = 0;
  for (char32_t c : unicode::decode(text)) {
    if (kept == limit) break;
    // Dropped characters do not count towards the limit: "a", a tab and "b" with a limit of 2 give
    // "ab".
    if (is_control(c)) continue;
    unicode::append_utf8(out, c);
    ++kept;
  }
  return out;
}

std::optional<std::string> clean_server_name(std::string_view text) { return control::normalize_text(text, 48); }

std::optional<std::string> clean_display_name(std::string_view name) {
  auto clean = control::clean_name(name);
  // Nothing but "@"s leaves an empty name, which nobody could see or click.
  if (clean && clean->empty()) return std::nullopt;
  return clean;
}

std::optional<std::string> clean_channel_name(std::string_view name) { return control::normalize_words(name, 64); }

std::optional<std::string> clean_role_name(std::string_view name) { return control::normalize_text(name, 32); }

std::optional<std::string> clean_gif_name(std::string_view name) {
  const std::string_view trimmed = unicode::trim(name);
  if (trimmed.empty() || trimmed.find_first_of("<>:") != std::string_view::npos) return std::nullopt;
  // Measured after trimming and in characters, so surrounding spaces and multi-byte letters do not
  // use up the limit.
  if (unicode::length(trimmed) > kMaxGifName) return std::nullopt;
  return std::string(trimmed);
}

bool same_name(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded, which never changes the byte length, so names of different
  // sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// "<a:wave:42>" loses its ">" and gives "42", the part after the last colon. The result is a view
// into `text` and must not outlive it.
std::optional<std::string_view> custom_emoji_id(std::string_view text) {
  if (text.size() > 120 || !text.starts_with('<') || !text.ends_with('>')) return std::nullopt;
  std::string_view inner = text;
  while (inner.ends_with('>')) inner.remove_suffix(1);
  const auto colon = inner.rfind(':');
  return colon == std::string_view::npos ? inner : inner.substr(colon + 1);
}

std::string custom_emoji_text(std::string_view name, std::string_view id, bool animated) {
  std::string out(animated ? "<a:" : "<:");
  out.append(name).append(":").append(id).append(">");
  return out;
}

// Works by exclusion, not from a list of emoji. "1", U+FE0F, U+20E3 passes, since the keycap mark
// permits the digit; "1" alone is refused.
bool is_unicode_emoji(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  const std::u32string chars = unicode::decode(text);
  const bool keycap = chars.find(kKeycap) != std::u32string::npos;
  for (char32_t c : chars) {
    if (c < 0x80) {
      const bool keycap_base = (c >= '0' && c <= '9') || c == '*' || c == '#';
      if (!keycap || !keycap_base) return false;
      continue;
    }
    // ASCII was handled above, so the first test catches U+0080 to U+009F.
    if (c <= 0x9F || unicode::is_white_space(c) || refused_in_emoji(c)) return false;
    // Of the format ranges only U+200D, which joins emoji into one, and the tags from U+E0020 to
    // U+E007F pass.
    if (in_format_ranges(c) && c != 0x200D && !(c >= 0xE0020 && c <= 0xE007F)) return false;
  }
  return true;
}

}  // namespace qev::conn
