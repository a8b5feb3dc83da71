// Reading stored records straight from their JSON text (see
// proto/stored/codecs.hpp): the entries in text order, the reader's error
// texts with " at line L column C", an array form longer than the record
// refused as "trailing characters", and only whitespace after the value.
//
// Thread safety: pure functions of their arguments.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proto/json/codecs.hpp"
#include "proto/json/error.hpp"
#include "proto/json/read.hpp"
#include "proto/json/text_reader.hpp"
#include "proto/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

// Reads one T (by `Codec` when one is given) from a whole stored text.
template <class T, class Codec = json::Auto>
[[nodiscard]] Result<T, json::Error> read(std::string_view text) {
  json::TextReader r(text);
  T out{};
  if (!json::read_as<Codec>(r, out) || !r.end()) return fail(r.state().take_error());
  return out;
}

struct TextSet {
  template <class R>
  static bool read(R& r, std::set<std::string>& out) {
    std::vector<std::string> texts;
    if (!json::read(r, texts)) return false;
    out = std::set<std::string>(std::make_move_iterator(texts.begin()),
                                std::make_move_iterator(texts.end()));
    return true;
  }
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
