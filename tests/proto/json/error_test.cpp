// A reading error handed on to the layers that branch on codes.
#include "proto/json/error.hpp"

#include <gtest/gtest.h>

namespace qev::json {
namespace {

TEST(JsonError, CarriesItsTextAndPlaceUnderACode) {
  const Error placed{"missing field `id`", Position{2, 5}};
  const qev::Error e = placed.with_code(Code::internal).context("reading the record of u1");
  EXPECT_TRUE(e.is(Code::internal));
  EXPECT_EQ(e.chain(), "reading the record of u1: missing field `id` at line 2 column 5");

  const Error unplaced{"unknown variant `x`, expected `a` or `b`", std::nullopt};
  EXPECT_EQ(unplaced.with_code(Code::bad_request), qev::Error(Code::bad_request, unplaced.message));
}

}  // namespace
}  // namespace qev::json
