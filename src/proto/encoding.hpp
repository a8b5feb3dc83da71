// Text forms of binary values: unpadded base64url for keys, signatures,
// nonces and ciphertexts; lowercase hexadecimal for content hashes and the
// 32-byte values of the casino (seeds, commitments, digests).
//
// Every function here is a pure function of its arguments and safe to call
// from any thread.
//
// The decoders take the text as given: they neither trim white space nor
// accept any relaxed digit forms. Readers that need such steps apply them
// before calling in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/result.hpp"

namespace qev::encoding {

// ---- base64url (RFC 4648 section 5 alphabet, no padding) ----

// Appends the unpadded base64url text of `bytes` to `out`: 4 characters per
// 3 bytes, then 2 for one remaining byte or 3 for two. Never fails.
void append_base64url(std::string& out, ByteView bytes);
std::string base64url_encode(ByteView bytes);

// Length of the text base64url_encode gives for `n` bytes.
constexpr std::size_t base64url_encoded_size(std::size_t n) { return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1); }

// Decodes base64url text. Every "=" at the end is dropped first; the rest
// must be unpadded base64url. Errors, checked in this order:
//   "Invalid symbol {byte}, offset {offset}."  the first character (byte) that
//       is not in the alphabet, "+", "/" and an inner "=" included; {byte} is
//       its value in decimal, {offset} its byte offset in `text`;
//   "Invalid input length: {length}"  the text (without its trailing "="s)
//       leaves one symbol over a multiple of 4; {length} is that text's length;
//   "Invalid last symbol {byte}, offset {offset}."  the last symbol carries
//       bits that no byte takes.
// An empty text decodes to no bytes. A refusal is Code::bad_request with
// that text as its message.
[[nodiscard]] Result<Bytes> base64url_decode(std::string_view text);

// Decodes base64url text (as base64url_decode) into exactly N bytes; nothing
// when the text is refused or decodes to any other length. Allocates nothing.
template <std::size_t N>
[[nodiscard]] std::optional<std::array<std::uint8_t, N>> key_bytes(std::string_view text);

// ---- hexadecimal ----

// Appends two lowercase hex digits per byte, most significant digit first.
void append_hex(std::string& out, ByteView bytes);
std::string hex_lower(ByteView bytes);

// Value of one hex digit ("0"-"9", "a"-"f", "A"-"F"), or -1 for anything else.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- 32-byte values as JSON strings of 64 hex digits ----
namespace hex32 {

using Value = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kError = "not 32 bytes of hex";

// Appends the JSON string "<64 lowercase hex digits>" (quotes included).
void write(std::string& out, const Value& value);
// Appends a JSON array of such strings in list order; an empty list is [].
void write_list(std::string& out, std::span<const Value> values);

// Reads the text of a JSON string (escapes already resolved): exactly 64
// bytes, 32 pairs of hex digits in either case, the first digit of each pair
// the high half. Anything else fails with kError. The caller checks that the
// JSON value is a string at all. The error is Code::bad_request.
[[nodiscard]] Result<Value> read(std::string_view text);
// The same into `out`: false where read fails (`out` is then unspecified).
[[nodiscard]] bool decode(std::string_view text, Value& out);

}  // namespace hex32

// ---- implementation details of the templates above ----
namespace detail {
// Why a base64url text was refused; text() gives the message.
struct Base64Error {
  enum class Kind { symbol, length, last_symbol };
  Kind kind;
  std::uint8_t byte = 0;  // symbol, last_symbol: the offending byte
  std::size_t at = 0;     // symbol, last_symbol: its offset; length: the length
  std::string text() const;
};
// Decoded size of `text` after dropping trailing "="s, or nothing when the
// length leaves one symbol over.
std::optional<std::size_t> base64url_decoded_size(std::string_view text);
// Checks `text` as base64url_decode does and writes the decoded bytes to
// `out`. REQUIRES: `capacity` >= base64url_decoded_size(text) when that has
// a value.
std::optional<Base64Error> base64url_decode_into(std::string_view text, std::uint8_t* out,
                                                 std::size_t capacity);
}  // namespace detail

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> key_bytes(std::string_view text) {
  auto size = detail::base64url_decoded_size(text);
  if (!size || *size != N) return std::nullopt;
  std::array<std::uint8_t, N> out{};
  if (detail::base64url_decode_into(text, out.data(), out.size())) return std::nullopt;
  return out;
}

}  // namespace qev::encoding
