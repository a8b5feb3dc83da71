// Field readers for bytes that travel as text: 32-byte values as 64 hex
// digits and byte strings as base64url. Name them as the codec of a field:
//
//   json::field<&Seed::seed, json::Hex32>("seed")           // a request field
//   json::field<&BonfireDraw::seed, json::StrictHex32>("seed")  // a stored record
//   json::field<&Login::sig, json::Base64Url>("sig")
//
// Both take a JSON string ("invalid type: ..., expected a string" otherwise)
// and decode it with the protocol's decoders (proto/encoding.hpp); a text
// that does not decode fails with the decoder's own message and no type
// description. As request fields, a hex pair may also be "+" and one hex
// digit, and base64url text may have white space around it; stored records
// take only the plain forms. Pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json/read.hpp"
#include "proto/json/schema.hpp"

namespace qev::json {

namespace detail {
// Each returns the decoder's error text, or nothing on success.
std::optional<std::string> decode_hex32(std::string_view text, bool plus_pairs,
                                        std::array<std::uint8_t, 32>& out);
std::optional<std::string> decode_base64url(std::string_view text, std::vector<std::uint8_t>& out);

// Reads a string and decodes it. The decoder's refusal is reported once the
// string has been read, as a message of the field rather than of the text.
template <class R, class Decode>
bool read_decoded(R& r, Decode&& decode) {
  std::optional<std::string> refusal;
  if (!r.string(Expected::text("a string"), [&](std::string_view s) {
        refusal = decode(s);
        return true;
      })) {
    return false;
  }
  return !refusal || r.fail(std::move(*refusal));
}
}  // namespace detail

// 32 bytes from 64 hex digits in either case; a pair may also be "+" and one
// hex digit (the request field form). Fails with "not 32 bytes of hex".
struct Hex32 {
  template <class R>
  static bool read(R& r, std::array<std::uint8_t, 32>& out) {
    return detail::read_decoded(r, [&](std::string_view s) { return detail::decode_hex32(s, true, out); });
  }
};

// 32 bytes from exactly 64 hex digits (the stored-record form).
struct StrictHex32 {
  template <class R>
  static bool read(R& r, std::array<std::uint8_t, 32>& out) {
    return detail::read_decoded(r, [&](std::string_view s) { return detail::decode_hex32(s, false, out); });
  }
};

// Bytes of any length from base64url text, white space around it ignored and
// any "=" at its end dropped. Fails with the decoder's "Invalid symbol ...",
// "Invalid input length: ..." or "Invalid last symbol ...".
struct Base64Url {
  template <class R>
  static bool read(R& r, std::vector<std::uint8_t>& out) {
    return detail::read_decoded(r, [&](std::string_view s) { return detail::decode_base64url(s, out); });
  }
};

}  // namespace qev::json
