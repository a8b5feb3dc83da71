// Helpers of the poker and casino reading tests: read a message from JSON
// text as a held value, as the "msg" of a poker request is, and check tables
// of readings and refusals.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

#include "proto/json/read.hpp"
#include "proto/requests/poker.hpp"

namespace qev::requests {

// Failures name the variant rather than dumping bytes.
inline void PrintTo(const ToServer& v, std::ostream* os) { *os << "ToServer #" << v.index(); }
inline void PrintTo(const CasinoReq& v, std::ostream* os) { *os << "CasinoReq #" << v.index(); }
inline void PrintTo(const CmsReq& v, std::ostream* os) { *os << "CmsReq #" << v.index(); }
inline void PrintTo(const Bet& v, std::ostream* os) { *os << "Bet #" << v.index(); }
inline void PrintTo(const Spot& v, std::ostream* os) { *os << "Spot " << spot_detail_text(v); }

namespace testing {

// 64 hex digits giving the bytes 0, 1, ... 31; "$S" in a test text stands for
// them in double quotes.
inline constexpr std::string_view kSeedHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

inline Bytes32 seed_bytes() {
  Bytes32 b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

inline std::string expand(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "$S") {
      out += '"';
      out += kSeedHex;
      out += '"';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reads T from the text parsed whole first: nested tags may be indices.
template <class T>
Result<T, json::Error> read_held(std::string_view text) {
  return json::read_buffered<T>(expand(text));
}

template <class T>
struct Reading {
  std::string_view text;
  T expected;
};

template <class T>
void expect_readings(std::initializer_list<Reading<T>> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_held<T>(c.text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.expected);
  }
}

struct Refusal {
  std::string_view text;
  std::string_view error;
};

template <class T>
void expect_refusals(std::initializer_list<Refusal> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_held<T>(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
}

}  // namespace testing
}  // namespace qev::requests
