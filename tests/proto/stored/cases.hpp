// Table helpers shared by the stored-record tests: a text and what reading
// it must give.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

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

}  // namespace qev::stored::testing
