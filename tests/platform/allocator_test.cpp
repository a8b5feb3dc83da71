#include "platform/allocator.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qev::platform {
namespace {

// What the memory returner weighs: a block counts as allocated while it is
// held and no longer once it is freed; where the allocator cannot be asked,
// the count is 0 throughout.
TEST(AllocatorTest, AllocatedBytesCountABlockWhileItIsHeld) {
  constexpr std::size_t kBlock = 8 * 1024 * 1024;
  const std::size_t before = allocated_bytes();
  auto* block = static_cast<char*>(std::malloc(kBlock));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, kBlock);
  const std::size_t held = allocated_bytes();
  std::free(block);
  const std::size_t after = allocated_bytes();
  if (before == 0) {
    EXPECT_EQ(held, 0u);
    EXPECT_EQ(after, 0u);
    return;
  }
  EXPECT_GE(held, before + kBlock);
  EXPECT_LT(after, held - kBlock / 2);
}

}  // namespace
}  // namespace qev::platform
