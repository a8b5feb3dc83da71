// Table helpers shared by the stored-record tests: a text and what reading
// it must give.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "proto/stored/read.hpp"

namespace qev::stored::testing {

struct Refusal {
  std::string text;
  std::string_view error;  // the message, without the reader's position
};

// Each text must fail to read as T (by Codec) with exactly its message.
template <class T, class Codec = json::Auto>
void expect_refused(std::initializer_list<Refusal> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read<T, Codec>(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
}

// Reads `text`, failing the test (not crashing) when it does not read.
template <class T, class Codec = json::Auto>
T read_ok(std::string_view text) {
  auto r = read<T, Codec>(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text());
  return r.ok() ? std::move(r).value() : T{};
}

// Writes `v` and reads the text back: must give `v` again.
template <class T, class Codec = json::Auto>
void expect_round_trip(const T& v) {
  const std::string text = to_json(v);
  SCOPED_TRACE(text);
  auto back = read<T, Codec>(text);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_TRUE(*back == v);
}

}  // namespace qev::stored::testing
