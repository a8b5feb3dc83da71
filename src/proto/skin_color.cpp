/*
 * Holds the palette and contrast tables and the functions a skin's colours pass through: a name is
 * looked up, its text becomes a Color, and two Colors give a ratio to hold against a pair's
 * `least`. The ratio is built in steps, from channel bytes to linear light to one luminance per
 * colour. No function keeps state, so calls may come in any order.
 */
#include "proto/skin_color.hpp"

#include <cmath>

#include "proto/unicode.hpp"

namespace qev::skin {

// Names must stay unique, since lookup stops at the first match; colours need not be, as
// "side_dark" and "code_bg" share a default.
const std::array<PaletteEntry, 25> kPalette = {{
    {"rail", "the strip of server icons on the far left", {0x15, 0x11, 0x0f}},
    {"side", "the channel list and the member list", {0x1e, 0x19, 0x16}},
    {"side_dark", "the bars under the channel list (your name, voice)", {0x1a, 0x15, 0x12}},
    {"main", "the chat", {0x26, 0x20, 0x1c}},
    {"elev", "cards, boxes to type in, and buttons", {0x2f, 0x28, 0x23}},
    {"elev2", "a button or card under the pointer", {0x3a, 0x31, 0x2b}},
    {"hover", "a row under the pointer", {0x2a, 0x23, 0x1f}},
    {"line", "lines between things", {0x3b, 0x32, 0x2c}},
    {"shadow_line", "the darker line under headers", {0x14, 0x10, 0x0e}},
    {"text", "headings and names", {0xee, 0xe6, 0xdf}},
    {"body", "message text", {0xe6, 0xdd, 0xd5}},
    {"muted", "secondary text", {0xa8, 0x99, 0x8c}},
    {"dim", "the faintest text (times, hints)", {0x7d, 0x70, 0x67}},
    {"ember", "the accent: main buttons, what's selected", {0xff, 0x7a, 0x3d}},
    {"ember2", "the accent's lighter shade (highlights)", {0xff, 0xb3, 0x47}},
    {"glow", "speaking rings and glows", {0xff, 0xa9, 0x4d}},
    {"live", "LIVE, alerts and unread badges", {0xe5, 0x48, 0x4d}},
    {"online", "online dots", {0x6c, 0xc0, 0x70}},
    {"owner", "the owner's crown", {0xf5, 0xb0, 0x41}},
    {"admin", "admins' names", {0xec, 0x8f, 0x63}},
    {"link", "links in messages", {0xff, 0xad, 0x7a}},
    {"stage", "behind video and screen shares", {0x10, 0x0d, 0x0b}},
    {"tile", "video tiles", {0x1d, 0x18, 0x15}},
    {"code_bg", "code blocks", {0x1a, 0x15, 0x12}},
    {"selection", "selected text", {0x8a, 0x40, 0x1c}},
}};

// Both names in a pair must be spelled as in kPalette; the compiler does not check them.
const std::array<ContrastPair, 4> kContrastPairs = {{
    {"body", "main", 4.5f, "Message text"},
    {"text", "main", 4.5f, "Names and headings"},
    {"text", "side", 4.5f, "Channel names"},
    {"muted", "main", 3.0f, "Secondary text"},
}};

std::optional<std::size_t> palette_index(std::string_view name) {
  for (std::size_t i = 0; i < kPalette.size(); ++i) {
    if (kPalette[i].name == name) return i;
  }
  return std::nullopt;
}

namespace {

// Gives 0 to 15, or -1 for any other character, which parse_color tests before combining digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The channel's share of light: sRGB made linear.
float linear(std::uint8_t channel) {
  const float c = static_cast<float>(channel) / 255.0f;
  // Channels 0 to 10 take this straight part, as 10/255 is about 0.039; from 11 up the power curve
  // applies.
  if (c <= 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float luminance(Color c) {
  // The weights add up to 1, so white gives about 1 and black 0.
  return 0.2126f * linear(c.r) + 0.7152f * linear(c.g) + 0.0722f * linear(c.b);
}

}  // namespace

std::optional<Color> parse_color(std::string_view text) {
  const std::string_view s = unicode::trim(text);
  // The exact length makes every index up to s[6] valid in the loop below.
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  std::uint8_t rgb[3];
  for (int i = 0; i < 3; ++i) {
    const int hi = hex_digit(s[1 + 2 * i]);
    const int lo = hex_digit(s[2 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "#ff7a3d" the second pass reads '7' and 'a', giving 7 * 16 + 10 = 122.
    rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return Color{rgb[0], rgb[1], rgb[2]};
}

float contrast_ratio(Color a, Color b) {
  const float la = luminance(a);
  const float lb = luminance(b);
  const float lighter = la > lb ? la : lb;
  const float darker = la > lb ? lb : la;
  // The added 0.05 keeps the divisor above zero for black: white on black is 1.05 / 0.05 = 21.
  return (lighter + 0.05f) / (darker + 0.05f);
}

}  // namespace qev::skin
