// The few Unicode services the text rules need, over UTF-8 text: decoding
// into code points and back, the White_Space, Alphabetic and numeric
// properties, and lowercase mapping (full mapping, root locale). Backed by
// ICU; all functions are pure and safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.hpp"

namespace qev::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// The code points of UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::u32string decode(std::string_view utf8);
std::string encode(std::u32string_view text);

// Whether the text is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Unicode characters (scalar values) in well-formed UTF-8 text.
std::size_t length(std::string_view utf8);
// The first `n` characters of well-formed UTF-8 text (all of it when
// shorter): a cut never splits a character.
std::string_view first_chars(std::string_view utf8, std::size_t n);

bool is_white_space(char32_t c);  // the White_Space property
bool is_alphabetic(char32_t c);   // the Alphabetic property
bool is_numeric(char32_t c);      // general category Nd, Nl or No

// Appends the full lowercase mapping of one character (1 to 3 characters).
void append_lower(std::u32string& out, char32_t c);
// Lowercases whole UTF-8 text, with context-dependent rules such as the
// final sigma.
std::string to_lower(std::string_view utf8);

// `text` without Unicode white space at either end.
std::string_view trim(std::string_view utf8);

// The byte position of the first white-space character, or the text's size
// when it holds none.
std::size_t find_white_space(std::string_view utf8);

}  // namespace qev::unicode
