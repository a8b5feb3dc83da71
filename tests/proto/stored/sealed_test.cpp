/*
 * Reads sealed bodies: a key made of owner and id, then the strings nonce, ct and sig. Both the
 * body and its key may be an object or an array, independently of each other. Reading checks only
 * the shape.
 */
#include "proto/stored/sealed.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

using sealed::Sealed;

TEST(StoredSealed, ObjectAndArrayFormsReadAlike) {
  const Sealed want{{"a", "b"}, "n", "c", "s"};
  // The third text shuffles the keys and adds unknown ones at both levels, "v" and "x". The fourth
  // puts an array key inside an object body.
  for (std::string_view text : {
           R"({"key": {"owner": "a", "id": "b"}, "nonce": "n", "ct": "c", "sig": "s"})",
           R"([["a", "b"], "n", "c", "s"])",
           R"({"sig":"s","v":2,"ct":"c","key":{"id":"b","x":{},"owner":"a"},"nonce":"n"})",
           R"({"key":["a","b"],"nonce":"n","ct":"c","sig":"s"})",
       }) {
    SCOPED_TRACE(text);
    auto r = read_sealed(text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, want);
  }
  // Nothing is decoded: an empty ciphertext and text that is not base64url read.
  EXPECT_EQ(read_ok<Sealed>(R"([["a","b"],"!","","~"])").ct, "");
}

TEST(StoredSealed, Refusals) {
  // No field has a default, and an empty string passes where null does not. Faults in the nested
  // key come out as they are, with KeyRef's own field names and lengths.
  expect_refused<Sealed>({
      {R"({"key":{"owner":"a","id":"b"},"nonce":"n","ct":"c"})", "missing field `sig`"},
      {R"({"ct":"c"})", "missing field `key`"},
      {R"({"key":{"owner":"a"},"nonce":"n","ct":"c","sig":"s"})", "missing field `id`"},
      {R"({"key":{},"nonce":"n","ct":"c","sig":"s"})", "missing field `owner`"},
      {R"([["a","b"],"n","c"])", "invalid length 3, expected struct Sealed with 4 elements"},
      {R"([["a"],"n","c","s"])", "invalid length 1, expected struct KeyRef with 2 elements"},
      {R"([["a","b"],"n","c","s","t"])", "trailing characters"},
      {R"([["a","b","c"],"n","c","s"])", "trailing characters"},
      {R"({"key":"a","nonce":"n","ct":"c","sig":"s"})", "invalid type: string \"a\", expected struct KeyRef"},
      {R"([["a","b"],"n",null,"s"])", "invalid type: null, expected a string"},
      {R"({"key":["a","b"],"nonce":"n","nonce":"n"})", "duplicate field `nonce`"},
      {"7", "invalid type: integer `7`, expected struct Sealed"},
  });
}

}  // namespace
}  // namespace qev::stored::testing
