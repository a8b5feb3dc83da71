// UTF-8 encoding of one code point: below the Unicode library (ICU) so
// that the platform layer, which turns the system's UTF-16 into UTF-8, and
// the JSON reader, into its arena's strings, share it with the text rules.
#pragma once

#include <string>

namespace qev::unicode {

// `c` must be a Unicode code point (at most U+10FFFF); a surrogate gets the
// three bytes of its own value, as a Windows file name's lone one needs.
template <class String = std::string>
void append_utf8(String& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace qev::unicode
