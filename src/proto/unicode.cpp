/*
 * Walks UTF-8 with ICU's macros, which take 32-bit offsets and give a negative code point for an
 * ill-formed sequence. Decoding replaces such a sequence, validation fails on it, and the
 * white-space scans treat it as ordinary text. Lowercasing goes through UTF-16, the form ICU's
 * case mapping works on. Counting and cutting look at lead bytes alone, so they rely on
 * well-formed input.
 */
#include "proto/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <vector>

namespace qev::unicode {

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  // Enough for the worst case, since a code point takes at least one byte.
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto n = static_cast<std::int32_t>(utf8.size());
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? kReplacement : static_cast<char32_t>(c));
  }
  return out;
}

std::string encode(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  // A longer text is refused even if well formed, because n could not hold its size; n is not used
  // before this test.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  std::int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::size_t length(std::string_view utf8) {
  std::size_t count = 0;
  // Bytes of the form 10xxxxxx continue a character, so counting the others counts characters.
  for (char ch : utf8) count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  return count;
}

std::string_view first_chars(std::string_view utf8, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the lead byte of character n + 1. With "aéb" and n = 2, that is b at byte
    // 3, so both bytes of é stay.
    if (chars == n) return utf8.substr(0, i);
    ++chars;
  }
  return utf8;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  const auto cat = u_charType(static_cast<UChar32>(c));
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

void append_lower(std::u32string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return;
  }
  UChar src[2];
  std::int32_t src_len = 0;
  UBool error = false;
  // Sets the error flag for a value above U+10FFFF, which is then passed through unchanged.
  U16_APPEND(src, src_len, 2, static_cast<UChar32>(c), error);
  if (error) {
    out.push_back(c);
    return;
  }
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  // The character is mapped without neighbours, so context rules cannot apply: a capital sigma
  // becomes the ordinary small one here, whereas to_lower may give the final form.
  const std::int32_t len = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || len > 8) {
    out.push_back(c);
    return;
  }
  for (std::int32_t i = 0; i < len;) {
    UChar32 l;
    U16_NEXT(dst, i, len, l);
    out.push_back(static_cast<char32_t>(l));
  }
}

std::string to_lower(std::string_view utf8) {
  if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::string(utf8);
  // UTF-16 never needs more units than UTF-8 has bytes (four bytes make two units); the extra one
  // leaves room for the terminator.
  std::vector<UChar> src(utf8.size() + 1);
  std::int32_t src_len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(src.data(), static_cast<std::int32_t>(src.size()), &src_len, utf8.data(),
                       static_cast<std::int32_t>(utf8.size()), kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return std::string(utf8);

  // Lowercasing can lengthen the text; ask again with the size ICU reports.
  std::vector<UChar> dst(static_cast<std::size_t>(src_len) + 16);
  // ICU calls return at once when handed a failed status, so it is reset before each new attempt.
  status = U_ZERO_ERROR;
  std::int32_t len = u_strToLower(dst.data(), static_cast<std::int32_t>(dst.size()), src.data(),
                                  src_len, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    dst.resize(static_cast<std::size_t>(len));
    status = U_ZERO_ERROR;
    len = u_strToLower(dst.data(), len, src.data(), src_len, "", &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);

  std::string out;
  out.reserve(static_cast<std::size_t>(len) + 8);
  for (std::int32_t i = 0; i < len;) {
    UChar32 c;
    U16_NEXT(dst.data(), i, len, c);
    append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

std::string_view trim(std::string_view utf8) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto n = static_cast<std::int32_t>(utf8.size());
  std::int32_t start = 0;
  while (start < n) {
    std::int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, n, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    start = next;
  }
  std::int32_t end = n;
  // Stops at start, so text that is all white space gives an empty view and no byte is trimmed
  // twice.
  while (end > start) {
    std::int32_t prev = end;
    UChar32 c;
    U8_PREV(s, start, prev, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = prev;
  }
  return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::size_t find_white_space(std::string_view utf8) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto n = static_cast<std::int32_t>(utf8.size());
  std::int32_t at = 0;
  while (at < n) {
    std::int32_t next = at;
    UChar32 c;
    U8_NEXT(s, next, n, c);
    // Returns where the character begins, not next, which is already past it.
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) return static_cast<std::size_t>(at);
    at = next;
  }
  return utf8.size();
}

}  // namespace qev::unicode
