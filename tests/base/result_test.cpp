/*
 * Checks that a Result holds either a value or an error, and how an Error gathers context on its
 * way up. Errors enter a Result through fail, which takes an Error, a plain text or another error
 * type.
 */
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace qev {
namespace {

// Gives both outcomes: 8 becomes 4, while 3 leaves a remainder and is refused.
Result<int> half(int n) {
  if (n % 2 != 0) return fail(Error(Code::bad_request, "odd"));
  return n / 2;
}

TEST(Result, CarriesValueOrError) {
  auto even = half(8);
  ASSERT_TRUE(even.ok());
  EXPECT_EQ(*even, 4);
  auto odd = half(3);
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error().message(), "odd");
  EXPECT_TRUE(odd.error().is(Code::bad_request));
}

TEST(Result, HoldsMoveOnlyValuesAndVoid) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
  ASSERT_TRUE(r);
  // The first star opens the Result, the second the pointer in it.
  EXPECT_EQ(**r, 7);
  Status ok;
  EXPECT_TRUE(ok.ok());
  // A bare text becomes an Error with the code internal.
  Status bad = fail("no");
  EXPECT_EQ(bad.error().chain(), "no");
  EXPECT_TRUE(bad.error().is(Code::internal));
}

TEST(Result, KeepsAnotherErrorType) {
  Result<int, std::string> r = fail(std::string("text"));
  EXPECT_EQ(r.error(), "text");
}

TEST(Error, ContextWrapsOutermostFirstAndKeepsTheCode) {
  // Each context becomes the message and pushes the former one to the front of the causes, so the
  // root cause stays last.
  Error e = Error(Code::busy, "database is locked")
                .context("saving the record")
                .context("opening database qev-data/qev.db");
  EXPECT_EQ(e.code(), Code::busy);
  EXPECT_EQ(e.message(), "opening database qev-data/qev.db");
  ASSERT_EQ(e.causes().size(), 2u);
  EXPECT_EQ(e.causes().back(), "database is locked");
  EXPECT_EQ(e.chain(), "opening database qev-data/qev.db: saving the record: database is locked");

  // Adding context to a named error works on a copy: root keeps its own chain.
  const Error root("root");
  Error wrapped = root.context("outer");
  EXPECT_EQ(root.chain(), "root");
  EXPECT_EQ(wrapped.chain(), "outer: root");
}

TEST(Error, CodeNames) {
  EXPECT_EQ(code_name(Code::internal), "internal");
  EXPECT_EQ(code_name(Code::version_mismatch), "version_mismatch");
  EXPECT_EQ(code_name(Code::busy), "busy");
}

}  // namespace
}  // namespace qev
