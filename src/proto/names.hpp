// Text rules for what members show to each other: display, channel, role,
// emoji and sound names and the server's name. They strip invisible and
// control characters, collapse white space, keep emoji sequences whole,
// refuse names that would ping everyone, and reduce names to a skeleton so
// that look-alikes can be caught. Lengths count Unicode characters unless
// bytes are said. Pure functions, safe from any thread; input that is not
// well-formed UTF-8 is read with U+FFFD in place of each bad sequence.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qev::control {

// Characters that render as nothing or control the layout: C0 and C1
// controls, soft hyphen, joiners, direction marks, variation selectors (not
// U+FE0F), tags, fillers and the like.
bool is_invisible(char32_t c);

// Characters that take part in emoji sequences for the joiner rule of
// normalize_words: arrows and symbols U+2190-U+2BFF, U+1F000-U+1FAFF and a
// few older symbols such as (c), (R) and TM.
bool is_emoji_like(char32_t c);

// Invisible characters removed, the rest split at white space and joined by
// single spaces, then cut to the first `limit` characters (a cut right after
// a space keeps it). Nothing when the result is empty.
std::optional<std::string> normalize_text(std::string_view text, std::size_t limit);

// A display name: normalize_text to 32 characters, leading "@"s removed;
// refused (nothing) when the rest is exactly "here" or "everyone".
std::optional<std::string> clean_name(std::string_view name);

// As normalize_text, but emoji sequences stay whole: a zero-width joiner
// survives between two emoji-like characters, and the tag characters of a
// flag that opens with U+1F3F4 survive; joiners left at the end are removed.
std::optional<std::string> normalize_words(std::string_view text, std::size_t limit);

// An emoji or sound name: 2 to 32 bytes of ASCII letters, digits and "_".
bool valid_short_name(std::string_view name);

// The look-alike skeleton of a name: fullwidth forms to ASCII, lowercase,
// confusable letters folded, everything but letters and digits dropped, then
// "rn" read as "m" and "vv" as "w". May be empty.
std::string name_skeleton(std::string_view name);

}  // namespace qev::control
