// Skin colours: the app's palette of 25 named colours with their defaults,
// the "#rrggbb" colour text, and the readability rule that a skin's palette
// must keep (WCAG 2 contrast between text colours and what they lie on).
//
// Constant tables and pure functions, safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qev::skin {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};

struct PaletteEntry {
  std::string_view name;         // the key in "colors"
  std::string_view description;  // what the colour paints, for the guide
  Color color;                   // the default
};

// The palette in its fixed order; its names are the only keys "colors" may hold.
extern const std::array<PaletteEntry, 25> kPalette;

// The index in kPalette of the colour called `name` (exact), or nothing.
std::optional<std::size_t> palette_index(std::string_view name);

// One readability rule: `foreground` on `background` needs `least` contrast.
struct ContrastPair {
  std::string_view foreground;  // palette names
  std::string_view background;
  float least;
  std::string_view label;       // what the foreground is, for the message
};

// The rules in the order they are checked.
extern const std::array<ContrastPair, 4> kContrastPairs;

// "#" and six hex digits (either case) once white space is trimmed from both
// ends; nothing for any other text ("#fff" included).
std::optional<Color> parse_color(std::string_view text);

// The WCAG 2 contrast ratio of two colours, computed in 32-bit floats as the
// messages show it (1.0 for equal colours, 21.0 for black and white). The
// order of the two does not matter.
float contrast_ratio(Color a, Color b);

}  // namespace qev::skin
