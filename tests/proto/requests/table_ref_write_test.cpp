/*
 * Writes a TableRef with the largest u64 id, checks the exact text with the game before the id,
 * then reads it back and expects the same value.
 */
#include <gtest/gtest.h>

#include "proto/json/read.hpp"
#include "proto/json/writer.hpp"
#include "proto/requests/table_ref.hpp"

namespace qev::requests {
namespace {

TEST(TableRefWrite, GameFirstThenIdAndReadsBack) {
  const TableRef ref{TableRef::Game::roulette, 18446744073709551615u};
  json::Writer w;
  json::write(w, ref);
  EXPECT_EQ(w.text(), R"({"game":"roulette","id":18446744073709551615})");
  auto back = json::read_text<TableRef>(w.text());
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, ref);
}

}  // namespace
}  // namespace qev::requests
