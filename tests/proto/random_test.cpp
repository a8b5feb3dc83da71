/*
 * Checks how random bytes become readable codes and how the byte source falls back when the system
 * refuses. The code generator takes its source as a callable, so a scripted one makes its output
 * exact and counts the draws. The remaining tests use real randomness and can check only shape and
 * difference.
 */
#include "proto/random.hpp"

#include <gtest/gtest.h>

#include "platform/random.hpp"

#include <set>
#include <vector>

namespace qev::crypto {
namespace {

// Hands out the given bytes in order, then zeros.
struct ScriptedBytes {
  std::vector<std::uint8_t> bytes;
  std::size_t next = 0;
  int blocks = 0;
  void operator()(std::span<std::uint8_t> out) {
    ++blocks;
    for (auto& b : out) b = next < bytes.size() ? bytes[next++] : 0;
  }
};

TEST(RandomCode, MapsBytesModulo31AndSkipsTheUnevenTail) {
  // 248 is 8 times 31, so bytes from 248 up would favour the first eight letters if they were
  // mapped too.
  ScriptedBytes src{{0, 30, 31, 247, 248, 255, 61, 62, 100}};
  // 0->a, 30->9, 31->a, 247->9; 248 and 255 skipped; 61->9, 62->a, 100->h, then a zero byte->a
  EXPECT_EQ(random_code_from(8, src), "a9a99aha");
  EXPECT_EQ(src.blocks, 1);
}

TEST(RandomCode, DrawsFurtherBlocksWhenSkippedBytesLeaveItShort) {
  // 250 is above the last usable byte, 247, so these 32 bytes yield no letters and a second draw
  // is needed.
  ScriptedBytes src{std::vector<std::uint8_t>(32, 250)};
  src.bytes.push_back(2);
  EXPECT_EQ(random_code_from(2, src), "ca");  // 2 -> "c", then a zero byte -> "a"
  EXPECT_EQ(src.blocks, 2);
  ScriptedBytes none;
  EXPECT_EQ(random_code_from(0, none), "");
  EXPECT_EQ(none.blocks, 0);
}

TEST(RandomCode, UsesOnlyTheUnambiguousAlphabet) {
  ASSERT_EQ(kCodeAlphabet.size(), 31u);
  for (int round = 0; round < 20; ++round) {
    const std::string code = random_code(16);
    ASSERT_EQ(code.size(), 16u);
    EXPECT_EQ(code.find_first_of("ilo01"), std::string::npos) << code;
    EXPECT_EQ(code.find_first_not_of(kCodeAlphabet), std::string::npos) << code;
  }
  EXPECT_NE(random_code(16), random_code(16));
}

bool refuse(std::span<std::uint8_t>) { return false; }
bool fill_sevens(std::span<std::uint8_t> out) {
  for (auto& b : out) b = 7;
  return true;
}

TEST(RandomBytes, FallsBackToTheSecondSourceThenStops) {
  std::array<std::uint8_t, 4> out{};
  fill_random(out, refuse, fill_sevens);
  EXPECT_EQ(out, (std::array<std::uint8_t, 4>{7, 7, 7, 7}));
  // The death test runs the call in a child process, so the abort does not end this one.
  EXPECT_DEATH(fill_random(out, refuse, refuse), "operating system RNG unavailable");
}

TEST(RandomBytes, BothSystemSourcesWork) {
  std::array<std::uint8_t, 64> a{}, b{};
  ASSERT_TRUE(platform::system_random(a));
  ASSERT_TRUE(platform::system_random_fallback(b));
  EXPECT_NE(a, b);
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 8; ++i) seen.insert(random_u64());
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace qev::crypto
