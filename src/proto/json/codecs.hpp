// Codecs: how a field is read and written when its C++ type alone does not
// say. A codec is named as the second template argument of json::field and
// serves both directions: the reading engine
// calls `Codec::read(reader, member)`, the writer `Codec::write(writer, member)`.
//
//   json::Count         a std::uint64_t that reading errors call "usize";
//                       written as an integer
//   json::Hex32         32 bytes from 64 hex digits in either case; a pair may
//                       also be "+" and one hex digit (the request field form).
//                       Written as 64 lowercase hex digits
//   json::StrictHex32   the same from exactly 64 hex digits (stored records)
//   json::Base64Url     bytes of any length from base64url text, white space
//                       around it ignored and any "=" at its end dropped.
//                       Written as unpadded base64url
//   json::ListOf<C>     a std::vector whose elements go through codec C
//   json::PairOf<A, B>  a std::pair whose halves go through codecs A and B,
//                       written as a two-element array
//
//   json::field<&Seed::seed, json::Hex32>("seed")
//   json::field<&Create::bots, json::ListOf<json::PairOf<json::Count, json::Auto>>>("bots")
//
// The text codecs take a JSON string ("invalid type: ..., expected a string"
// otherwise) and decode it with the protocol's decoders (proto/encoding.hpp);
// a text that does not decode fails with the decoder's own message and no
// type description.
//
// A codec of its own is any type with `template <class R> static bool
// read(R&, T&)` (a type read by the engine steps of value_reader.hpp and
// text_reader.hpp) and `static void write(Writer&, const T&)`; a codec used
// only in one direction may leave the other out.
//
// The read sides reach the engine through its declarations
// (proto/json/reader_fwd.hpp) and are compiled where read.hpp is included;
// this header itself stays light, so that a record's header can name its
// codecs without pulling in the reader.
//
// Thread safety: stateless; every function is pure.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "proto/encoding.hpp"
#include "proto/json/reader_fwd.hpp"
#include "proto/json/schema.hpp"
#include "proto/json/texts.hpp"
#include "proto/json/writer.hpp"

namespace qev::json {

namespace detail {
template <class T, class R>
bool read_integer(R& r, T& out, std::string_view name);
template <class ElementCodec, class R, class T, class A>
bool read_list(R& r, std::vector<T, A>& out);
template <class FirstCodec, class SecondCodec, class R, class A, class B>
bool read_pair(R& r, std::pair<A, B>& out);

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

inline void write_hex(Writer& w, ByteView bytes) {
  w.string_with([&](std::string& out) { encoding::append_hex(out, bytes); });
}
}  // namespace detail

// ---- the codecs

struct Count {
  template <class R>
  static bool read(R& r, std::uint64_t& out) {
    return detail::read_integer(r, out, "usize");
  }
  static void write(Writer& w, std::uint64_t v) { w.integer(v); }
};

// Fails with "not 32 bytes of hex".
struct Hex32 {
  template <class R>
  static bool read(R& r, std::array<std::uint8_t, 32>& out) {
    return detail::read_decoded(r, [&](std::string_view s) { return detail::decode_hex32(s, true, out); });
  }
  static void write(Writer& w, const std::array<std::uint8_t, 32>& v) { detail::write_hex(w, v); }
};

struct StrictHex32 {
  template <class R>
  static bool read(R& r, std::array<std::uint8_t, 32>& out) {
    return detail::read_decoded(r, [&](std::string_view s) { return detail::decode_hex32(s, false, out); });
  }
  static void write(Writer& w, const std::array<std::uint8_t, 32>& v) { detail::write_hex(w, v); }
};

// Fails with the decoder's "Invalid symbol ...", "Invalid input length: ..."
// or "Invalid last symbol ...". Writes any bytes (a std::array too).
struct Base64Url {
  template <class R>
  static bool read(R& r, std::vector<std::uint8_t>& out) {
    return detail::read_decoded(r, [&](std::string_view s) { return detail::decode_base64url(s, out); });
  }
  static void write(Writer& w, ByteView bytes) {
    w.string_with([&](std::string& out) { encoding::append_base64url(out, bytes); });
  }
};

template <class Codec>
struct ListOf {
  template <class R, class T, class A>
  static bool read(R& r, std::vector<T, A>& out) {
    return detail::read_list<Codec>(r, out);
  }
  template <class T, class A>
  static void write(Writer& w, const std::vector<T, A>& v) {
    w.begin_array();
    for (const auto& e : v) write_as<Codec>(w, e);
    w.end_array();
  }
};

template <class First, class Second>
struct PairOf {
  template <class R, class A, class B>
  static bool read(R& r, std::pair<A, B>& out) {
    return detail::read_pair<First, Second>(r, out);
  }
  template <class A, class B>
  static void write(Writer& w, const std::pair<A, B>& v) {
    w.begin_array();
    write_as<First>(w, v.first);
    write_as<Second>(w, v.second);
    w.end_array();
  }
};

}  // namespace qev::json
