// Image sniffing at the edges the upload limits depend on: frame offsets
// inside a GIF's canvas, pixel totals past 32 bits, the exact bytes a JPEG
// start of frame needs, and the bits of a lossless WebP header that are not
// part of its size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/image.hpp"

namespace qev::control {
namespace {

void append_le16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void append_be16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }

struct Frame {
  std::uint32_t left = 0, top = 0, width = 1, height = 1;
};

// A GIF of the given canvas and frames, each frame one empty data sub-block.
Bytes gif(std::uint32_t width, std::uint32_t height, const std::vector<Frame>& frames) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  append_le16(b, width);
  append_le16(b, height);
  b.insert(b.end(), {0, 0, 0});
  for (const Frame& f : frames) {
    b.push_back(0x2C);
    append_le16(b, f.left), append_le16(b, f.top), append_le16(b, f.width), append_le16(b, f.height);
    b.insert(b.end(), {0x00, 0x02, 0x01, 0x4C, 0x00});  // no table, LZW size, one sub-block, end
  }
  b.push_back(0x3B);
  return b;
}

TEST(GifLimits, FramesStayInsideTheCanvasLimitCountingTheirOffsets) {
  struct Case {
    std::string what;
    Frame frame;
    bool ok;
  };
  const Case cases[] = {
      {"left edge at the limit", {8000, 0, 192, 1}, true},
      {"left edge past the limit", {8000, 0, 193, 1}, false},
      {"top edge at the limit", {0, 8190, 1, 2}, true},
      {"top edge past the limit", {0, 8190, 1, 3}, false},
      {"offsets alone past the limit", {65535, 65535, 1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(animated_image_info(gif(100, 100, {c.frame})), c.ok);
  }
}

TEST(GifLimits, PixelTotalDoesNotWrapAt32Bits) {
  // 257 frames of a 4096 x 4096 canvas count 4,311,744,512 pixels, which a
  // 32-bit sum would wrap to 16,777,216.
  EXPECT_FALSE(animated_image_info(gif(4096, 4096, std::vector<Frame>(257))));
  // 35 such frames (587,202,560 pixels) are within the limit.
  EXPECT_TRUE(animated_image_info(gif(4096, 4096, std::vector<Frame>(35))));
}

TEST(GifLimits, ADescriptorWithExactlyTenBytesLeftCounts) {
  // A second frame cut to its ten descriptor bytes still makes the GIF
  // animated, and a 4097-wide animated canvas is refused; with nine bytes
  // the walk stops and the still GIF passes.
  Bytes two = gif(4097, 10, {{}, {}});
  two.resize(two.size() - 1 - 4);  // drop the trailer and the frame's data
  EXPECT_FALSE(animated_image_info(two));
  two.pop_back();
  EXPECT_TRUE(animated_image_info(two));
}

TEST(JpegSize, AStartOfFrameNeedsTenBytesFromItsMarker) {
  // SOI, then a start of frame at byte 2: height 0x0102, width 0x0304.
  const Bytes full = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x02, 0x03, 0x04, 0x03};
  struct Case {
    std::size_t length;
    std::optional<ImageSize> size;
  };
  const Case cases[] = {
      {12, ImageSize{0x0304, 0x0102}},
      {11, std::nullopt},  // the width's bytes are there, but i + 9 is the last byte
      {10, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(image_info(ByteView(full.data(), c.length)), c.size);
  }
}

TEST(JpegSize, ASegmentLengthIsSkippedFromItsMarker) {
  // A DQT segment (FF DB) of length 4 carrying bytes that look like a frame.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0xFF, 0xC0};
  b.insert(b.end(), {0xFF, 0xC2, 0x00, 0x11, 0x08});
  append_be16(b, 20);
  append_be16(b, 30);
  b.insert(b.end(), {3, 1, 0x22, 0});
  EXPECT_EQ(image_info(b), (ImageSize{30, 20}));
}

TEST(WebpSize, LosslessHeaderBitsAboveTheSizesAreIgnored) {
  // 400 x 300 with the alpha bit and a version number set in the top bits.
  const std::uint32_t bits = (400 - 1) | (300 - 1) << 14 | 1u << 28 | 5u << 29;
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0, 0x2F};
  b.insert(b.end(), {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)});
  EXPECT_EQ(image_info(b), (ImageSize{400, 300}));
}

}  // namespace
}  // namespace qev::control
