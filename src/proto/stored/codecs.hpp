// Stored records: the records that the server keeps as JSON text (in its
// database, or receives whole as one text) are read straight from that text
// and written back compact, both from one field table per record, the
// `schema` of proto/json/schema.hpp. A field's place in the table is its place
// in the array form and in the written object. A field that a later version
// added is declared json::Default, so texts written before it still read.
//
// Reading is proto/stored/read.hpp; writing is json::write and json::to_json
// (proto/json/writer.hpp), which write every field of such a record in table
// order, none left out (an empty optional is null), 32-byte values as 64
// lowercase hex digits, unit enums as their names. What these write, reading
// gives back equal, save a float that is not finite: it is written as null,
// which no float field takes.
//
// This header holds the codecs that stored fields may use beside those of
// proto/json/codecs.hpp:
//
//   stored::TextSet     std::set<std::string>, an ordered set of texts: read
//                       from a JSON array of strings (a text given twice is
//                       held once), written in ascending byte order
//   stored::NumberKeys  std::map<std::uint64_t, V>: a JSON object whose keys
//                       are decimal digits, read with a repeated key keeping
//                       its last value, written in ascending number order
//
// Thread safety: stateless; every function is pure.
#pragma once

#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/json/codecs.hpp"
#include "proto/json/texts.hpp"
#include "proto/json/writer.hpp"

namespace qev::stored {

struct TextSet {
  // Read as a std::vector<std::string> is, with the same errors; each text
  // goes straight into the set (mostly in order, so at its end).
  template <class R>
  static bool read(R& r, std::set<std::string>& out) {
    return r.seq(json::Expected::text("a sequence"), [&](auto& seq) {
      out.clear();
      for (;;) {
        std::string text;
        const int k = seq.next([&](auto& er) { return json::read(er, text); });
        if (k <= 0) return k == 0;
        out.insert(out.end(), std::move(text));
      }
    });
  }
  static void write(json::Writer& w, const std::set<std::string>& v) { json::write(w, v); }
};

struct NumberKeys {
  // A key that is not decimal digits fitting 64 bits fails with
  // "invalid value: string \"<key>\", expected u64".
  template <class R, class V>
  static bool read(R& r, std::map<std::uint64_t, V>& out) {
    return r.map(json::Expected::text("a map"), [&](auto& m) {
      out.clear();
      std::string_view key;
      for (;;) {
        const int k = m.next_key(key);
        if (k <= 0) return k == 0;
        std::uint64_t number = 0;
        if (!parse_decimal(key, number)) {
          return m.fail(json::invalid_value(json::Found::string(key), json::Expected::text("u64")));
        }
        V v{};
        if (!m.value([&](auto& vr) { return json::read(vr, v); })) return false;
        out.insert_or_assign(number, std::move(v));
      }
    });
  }
  template <class V>
  static void write(json::Writer& w, const std::map<std::uint64_t, V>& v) {
    json::write(w, v);
  }

  // One or more decimal digits whose value fits 64 bits.
  static bool parse_decimal(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return false;
    std::uint64_t n = 0;
    for (const char c : s) {
      if (c < '0' || c > '9') return false;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
      n = n * 10 + digit;
    }
    out = n;
    return true;
  }
};

}  // namespace qev::stored
