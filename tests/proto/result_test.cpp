/*
 * Checks the value-or-error result type: built from a value it tests true and yields that value
 * through *, built from fail it holds the error, and a default-constructed Status is a success.
 */
#include "proto/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qev {
namespace {

Result<int> half(int n) {
  if (n % 2 != 0) return fail(std::string("odd"));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto even = half(8);
  ASSERT_TRUE(even.ok());
  EXPECT_EQ(*even, 4);
  auto odd = half(3);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), "odd");
}

TEST(Result, HoldsMoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r);
  EXPECT_EQ(**r, 7);
  Status ok;
  EXPECT_TRUE(ok.ok());
  Status bad = fail("no");
  EXPECT_EQ(bad.error(), "no");
}

}  // namespace
}  // namespace qev
