/*
 * Converts bytes to and from unpadded base64url and hexadecimal. Base64url decoding takes two
 * steps: the size is worked out from the text's length alone, then the caller's buffer of that
 * size is filled while the symbols are checked. The functions in detail report a Base64Error,
 * which base64url_decode turns into a failed Result with its message. The encoders enlarge the
 * caller's string first and then write the digits in place.
 */
#include "proto/encoding.hpp"

#include <cassert>

#include <fmt/format.h>

namespace qev::encoding {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Symbol values stop at 63, so the top bit is set only in this marker; the decoder's group test
// relies on that.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  // The cast matters wherever a table is indexed by a character: char may be signed, and a
  // negative value would index before the table.
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

constexpr char kHexDigits[] = "0123456789abcdef";

// Drops any number of "=", so "QQ", "QQ=" and "QQ==" are read alike. A text of nothing but "="
// becomes empty.
std::string_view strip_padding(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  return text.substr(0, end);
}

std::uint8_t symbol(std::string_view text, std::size_t i) {
  return kDecode[static_cast<unsigned char>(text[i])];
}

std::optional<detail::Base64Error> first_invalid_symbol(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (symbol(text, i) == kInvalid) {
      // The offset also holds for the caller's unstripped text, because padding is only taken off
      // the end.
      return detail::Base64Error{detail::Base64Error::Kind::symbol,
                                 static_cast<std::uint8_t>(text[i]), i};
    }
  }
  return std::nullopt;
}

}  // namespace

void append_base64url(std::string& out, ByteView bytes) {
  const std::size_t start = out.size();
  out.resize(start + base64url_encoded_size(bytes.size()));
  // Taken after the resize, which may move the string's storage.
  char* o = out.data() + start;
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 3; n -= 3, p += 3) {
    // Three bytes form 24 bits, cut into four 6-bit symbols from the top: 4D 61 6E gives 19, 22,
    // 5, 46, written "TWFu".
    const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    *o++ = kAlphabet[v >> 18];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  // One byte left fills a symbol and two bits of the next, whose low four bits are zero: 41 gives
  // 16 and 16, written "QQ".
  if (n == 1) {
    *o++ = kAlphabet[p[0] >> 2];
    *o++ = kAlphabet[(p[0] & 3) << 4];
  } else if (n == 2) {
    // Two bytes left give symbols of 6, 6 and 4 bits, the last with two zero bits below.
    const std::uint32_t v = std::uint32_t{p[0]} << 8 | p[1];
    *o++ = kAlphabet[v >> 10];
    *o++ = kAlphabet[(v >> 4) & 63];
    *o++ = kAlphabet[(v & 15) << 2];
  }
}

std::string base64url_encode(ByteView bytes) {
  std::string out;
  append_base64url(out, bytes);
  return out;
}

namespace detail {

std::string Base64Error::text() const {
  switch (kind) {
    case Kind::symbol:
      return fmt::format("Invalid symbol {}, offset {}.", byte, at);
    case Kind::length:
      return fmt::format("Invalid input length: {}", at);
    case Kind::last_symbol:
      return fmt::format("Invalid last symbol {}, offset {}.", byte, at);
  }
  // Reached only if `kind` holds a value outside its enumerators, each of which returns above.
  return {};
}

// Looks at the length only, so a size does not mean the text is valid. Six symbols give 6 / 4 * 3
// + 1 = 4 bytes; one symbol over holds just 6 bits, too few for a byte.
std::optional<std::size_t> base64url_decoded_size(std::string_view text) {
  const std::size_t n = strip_padding(text).size();
  switch (n % 4) {
    case 1:
      return std::nullopt;
    case 2:
      return n / 4 * 3 + 1;
    case 3:
      return n / 4 * 3 + 2;
    default:
      return n / 4 * 3;
  }
}

// Bad symbols are reported before a bad length, and both before stray low
// bits, so a text is always refused for the first thing wrong with it.
std::optional<Base64Error> base64url_decode_into(std::string_view text, std::uint8_t* out,
                                                 std::size_t capacity) {
  const std::string_view s = strip_padding(text);
  const std::size_t n = s.size();
  const std::size_t rem = n % 4;
  // Returns before anything is written, so a text of this length may come with an empty buffer.
  if (rem == 1) {
    if (auto bad = first_invalid_symbol(s, 0)) return bad;
    return Base64Error{Base64Error::Kind::length, 0, n};
  }
  // Capacity is read only by this assert; the cast below keeps builds without asserts from warning
  // about an unused parameter.
  assert(capacity >= n / 4 * 3 + (rem == 0 ? 0 : rem - 1));
  (void)capacity;

  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const std::uint8_t a = symbol(s, i), b = symbol(s, i + 1), c = symbol(s, i + 2),
                       d = symbol(s, i + 3);
    // One test covers four symbols; only on a hit is the group scanned again to find the first bad
    // one. Earlier groups have passed already but are also already written, so `out` may be partly
    // filled on a refusal.
    if ((a | b | c | d) & 0x80) return first_invalid_symbol(s, i);
    const std::uint32_t v = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
    *out++ = static_cast<std::uint8_t>(v >> 16);
    *out++ = static_cast<std::uint8_t>(v >> 8);
    *out++ = static_cast<std::uint8_t>(v);
  }
  if (rem == 0) return std::nullopt;
  if (auto bad = first_invalid_symbol(s, i)) return bad;
  const std::uint8_t a = symbol(s, i), b = symbol(s, i + 1);
  if (rem == 2) {
    // Two symbols carry 12 bits for one byte, so the low four must be zero. "QQ" decodes to 41,
    // while "QR" is refused; otherwise several texts would stand for the same bytes.
    if (b & 0x0F) return Base64Error{Base64Error::Kind::last_symbol, static_cast<std::uint8_t>(s[i + 1]), i + 1};
    *out = static_cast<std::uint8_t>(a << 2 | b >> 4);
    return std::nullopt;
  }
  const std::uint8_t c = symbol(s, i + 2);
  // Three symbols carry 18 bits for two bytes, which leaves two bits that must be zero.
  if (c & 0x03) return Base64Error{Base64Error::Kind::last_symbol, static_cast<std::uint8_t>(s[i + 2]), i + 2};
  *out++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
  *out = static_cast<std::uint8_t>((b & 0x0F) << 4 | c >> 2);
  return std::nullopt;
}

}  // namespace detail

Result<Bytes> base64url_decode(std::string_view text) {
  const auto size = detail::base64url_decoded_size(text);
  // When the length gives no size the buffer is empty, and the call below reports the error
  // without touching it.
  Bytes out(size.value_or(0));
  if (auto error = detail::base64url_decode_into(text, out.data(), out.size())) {
    return fail(Error(Code::bad_request, error->text()));
  }
  return out;
}

void append_hex(std::string& out, ByteView bytes) {
  const std::size_t start = out.size();
  out.resize(start + bytes.size() * 2);
  char* o = out.data() + start;
  for (std::uint8_t b : bytes) {
    *o++ = kHexDigits[b >> 4];
    *o++ = kHexDigits[b & 15];
  }
}

std::string hex_lower(ByteView bytes) {
  std::string out;
  append_hex(out, bytes);
  return out;
}

namespace hex32 {

void write(std::string& out, const Value& value) {
  out.push_back('"');
  append_hex(out, value);
  out.push_back('"');
}

void write_list(std::string& out, std::span<const Value> values) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) out.push_back(',');
    write(out, values[i]);
  }
  out.push_back(']');
}

bool decode(std::string_view text, Value& out) {
  if (text.size() != 64) return false;
  // One table look-up a digit; 0x10 marks a byte that is no hex digit, and
  // survives the OR of all digits.
  static constexpr auto kDigit = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      const int v = hex_digit_value(static_cast<char>(c));
      t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(v < 0 ? 0x10 : v);
    }
    return t;
  }();
  // Gathers the marks of all 64 digits and is tested once after the loop. There is no early exit,
  // so `out` is overwritten even when the text is refused.
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const std::uint8_t hi = kDigit[static_cast<unsigned char>(text[2 * i])];
    const std::uint8_t lo = kDigit[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= hi | lo;
    out[i] = static_cast<std::uint8_t>(hi << 4 | (lo & 0x0F));
  }
  return (bad & 0x10) == 0;
}

Result<Value> read(std::string_view text) {
  Value value{};
  // On failure the partly meaningful value is dropped and only the error leaves this function.
  if (!decode(text, value)) return fail(Error(Code::bad_request, std::string(kError)));
  return value;
}

}  // namespace hex32
}  // namespace qev::encoding
