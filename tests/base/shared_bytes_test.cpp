#include "base/shared_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qev {
namespace {

TEST(SharedBytes, TakesAStringOrVectorWithoutCopyingItsBytes) {
  std::string frame(1000, 'f');  // too long to live inside the string object
  const char* text_at = frame.data();
  const SharedBytes from_text(std::move(frame));
  EXPECT_EQ(from_text.text(), std::string(1000, 'f'));
  EXPECT_EQ(static_cast<const void*>(from_text.data()), static_cast<const void*>(text_at));

  Bytes datagram(300, 0xA1);
  const std::uint8_t* bytes_at = datagram.data();
  const SharedBytes from_bytes(std::move(datagram));
  EXPECT_EQ(from_bytes.size(), 300u);
  EXPECT_EQ(from_bytes.data(), bytes_at);
}

TEST(SharedBytes, CopiesAndSlicesShareOneBuffer) {
  const SharedBytes whole(std::string("0123456789"));
  const SharedBytes copy = whole;
  const SharedBytes middle = whole.slice(2, 5);
  EXPECT_EQ(copy.data(), whole.data());
  EXPECT_EQ(middle.text(), "23456");
  EXPECT_EQ(middle.data(), whole.data() + 2);
  EXPECT_TRUE(middle.shares_buffer_with(whole));
  EXPECT_EQ(whole.slice(10, 0).size(), 0u);

  const SharedBytes other = SharedBytes::copy_of(whole.view());
  EXPECT_EQ(other, whole);  // equal bytes...
  EXPECT_NE(other.data(), whole.data());  // ...in a buffer of its own
  EXPECT_FALSE(other.shares_buffer_with(whole));
}

TEST(SharedBytes, OutlivesTheOriginalHandles) {
  SharedBytes slice;
  {
    const SharedBytes whole(std::string(64, 'x') + "tail");
    slice = whole.slice(64, 4);
  }
  EXPECT_EQ(slice.text(), "tail");
  // Like a shared_ptr: a handle holds a buffer or none, and a buffer may
  // hold no bytes.
  EXPECT_FALSE(SharedBytes());
  EXPECT_TRUE(SharedBytes(std::string()));
  EXPECT_TRUE(SharedBytes(std::string()).empty());
}

}  // namespace
}  // namespace qev
