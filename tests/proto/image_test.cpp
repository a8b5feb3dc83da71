/*
 * Checks image type sniffing, pixel size reading and upload limits against headers assembled byte
 * by byte. The builders emit just the fields the parsers need, each in its format's byte order,
 * and the tests then shorten or pad the results to reach edge cases. No real pixel data is
 * involved, so a file that claims thousands of pixels per side stays tiny. Offsets used when
 * cutting or inserting bytes depend on the exact layout the builders produce, so changing a
 * builder means rechecking those numbers.
 */
#include "proto/image.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qev::control {
namespace {

// Hand-built headers, just long enough for the sniffers.
template <std::size_t N>
Bytes bytes(const char (&s)[N]) {  // the literal's bytes, inner zeros included
  // N counts the terminating zero of the literal, which is left out.
  return Bytes(s, s + N - 1);
}
Bytes prefix(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
void put_be16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void put_le16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void put_le24(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16)}); }

// Signature (8 bytes), chunk length and type (8), then width and height as big-endian 32-bit
// values at offsets 16 and 20. The total is 29 bytes, and no checksum follows.
Bytes png(std::uint32_t w, std::uint32_t h) {
  Bytes b = bytes("\x89PNG\r\n\x1A\n");
  b.insert(b.end(), {0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  put_be16(b, w >> 16), put_be16(b, w & 0xFFFF), put_be16(b, h >> 16), put_be16(b, h & 0xFFFF);
  b.insert(b.end(), {8, 6, 0, 0, 0});
  return b;
}

// SOI, an APP0 segment of length 16, then `before_sof` and a start of frame.
Bytes jpeg(std::uint8_t sof, std::uint32_t w, std::uint32_t h, Bytes before_sof = {}) {
  // The segment length 0x0010 counts its own two bytes plus the 14 below, so the extra segments
  // start at offset 20.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
  b.insert(b.end(), {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  b.insert(b.end(), before_sof.begin(), before_sof.end());
  b.insert(b.end(), {0xFF, sof, 0x00, 0x11, 0x08});
  // JPEG stores the height before the width, the reverse of the argument order.
  put_be16(b, h);
  put_be16(b, w);
  b.insert(b.end(), {3, 1, 0x22, 0});
  return b;
}

// The finished chunk tag is "VP8" plus `kind`, and the body starts at offset 20. Both size fields
// stay zero, so the sizes expected below do not depend on them.
Bytes webp(char kind, Bytes body) {
  Bytes b = bytes("RIFF\x00\x00\x00\x00WEBPVP8");
  b.push_back(static_cast<std::uint8_t>(kind));
  b.insert(b.end(), {0, 0, 0, 0});  // chunk size
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A GIF with `frames` frames of fw x fh; `gct` adds a 4-entry global
// colour table, `lct` a 2-entry local one on the first frame.
Bytes gif(std::uint32_t w, std::uint32_t h, int frames, std::uint32_t fw, std::uint32_t fh,
          bool gct = false, bool lct = false) {
  Bytes b = bytes("GIF89a");
  put_le16(b, w);
  put_le16(b, h);
  // 0x81 sets the table flag and a size field of 1, meaning 2^(1+1) = 4 colours of 3 bytes, hence
  // the 12 bytes below.
  b.insert(b.end(), {std::uint8_t(gct ? 0x81 : 0x00), 0, 0});
  if (gct) b.insert(b.end(), 12, 0x2C);  // colour bytes that look like descriptors
  for (int i = 0; i < frames; ++i) {
    b.insert(b.end(), {0x21, 0xF9, 0x04, 0x04, 0x0A, 0x00, 0x00, 0x00});  // graphic control
    b.push_back(0x2C);
    put_le16(b, 0), put_le16(b, 0), put_le16(b, fw), put_le16(b, fh);
    const bool local = lct && i == 0;
    // 0x80 is the table flag with size field 0: 2 colours, 6 bytes. They are filled with 0x21, the
    // byte that introduces an extension.
    b.push_back(local ? 0x80 : 0x00);
    if (local) b.insert(b.end(), 6, 0x21);
    b.insert(b.end(), {0x02, 0x02, 0x4C, 0x01, 0x00});  // LZW size, one sub-block, end
  }
  b.push_back(0x3B);
  return b;
}

TEST(ImageSniff, RecognisesFormatsByTheirFirstBytes) {
  struct Case {
    std::string name;
    Bytes head;
    std::optional<std::string_view> mime;
  };
  // Near misses sit beside the matches: a signature one byte short, a wrong GIF version digit, and
  // a RIFF container whose form type is not WEBP.
  const Case cases[] = {
      {"png", png(1, 1), "image/png"},
      {"seven png bytes", bytes("\x89PNG\r\n\x1A"), std::nullopt},
      {"three jpeg bytes", {0xFF, 0xD8, 0xFF}, "image/jpeg"},
      {"gif87a", bytes("GIF87a"), "image/gif"},
      {"gif89a", bytes("GIF89a"), "image/gif"},
      {"gif88a", bytes("GIF88a"), std::nullopt},
      {"webp", bytes("RIFF\x10\x00\x00\x00WEBP"), "image/webp"},
      {"riff wave", bytes("RIFF\x10\x00\x00\x00WAVE"), std::nullopt},
      {"two bytes", {0xFF, 0xD8}, std::nullopt},
      {"text", bytes("hello world"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_image_mime(c.head), c.mime);
  }
}

TEST(ImageInfo, ReadsPixelSizesFromHeaders) {
  Bytes jpeg_fill = jpeg(0xC0, 300, 200);
  // Offset 20 is where the start of frame marker begins when no extra segment is given.
  jpeg_fill.insert(jpeg_fill.begin() + 20, {0xFF, 0xFF});  // fill bytes before the marker
  Bytes vp8_scaled;  // 14-bit sizes with scale bits on top
  vp8_scaled.insert(vp8_scaled.end(), {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A});
  // The top two bits are scaling and must be masked off: 0xC000 | 640 has to read as 640.
  put_le16(vp8_scaled, 0xC000 | 640);
  put_le16(vp8_scaled, 0x4000 | 480);
  Bytes vp8l = {0x2F};  // width-1 and height-1 in 14 bits each
  // The width takes bits 0 to 13 and the height bits 14 to 27, so 399 and 299 pack into 4899215,
  // stored low byte first.
  const std::uint32_t bits = (400 - 1) | (300 - 1) << 14;
  vp8l.insert(vp8l.end(), {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16),
                           std::uint8_t(bits >> 24)});
  Bytes vp8x = {0x10, 0, 0, 0};
  // 69999 needs 17 bits, so this width is right only if all three bytes are read.
  put_le24(vp8x, 70000 - 1);
  put_le24(vp8x, 1 - 1);
  struct Case {
    std::string name;
    Bytes head;
    std::optional<ImageSize> size;
  };
  // The table segment has marker 0xC4, which lies among the frame markers but is not one, so it
  // must be skipped by its length. Markers 0x01 and 0xD0 carry no length at all. The short JPEG
  // frame loses only its last four bytes, after the size, and is still refused. A PNG needs 24
  // bytes, so 23 are too few.
  const Case cases[] = {
      {"png", png(640, 480), ImageSize{640, 480}},
      {"png header cut", prefix(png(640, 480), 23), std::nullopt},
      {"gif", gif(10, 20, 1, 10, 20), ImageSize{10, 20}},
      {"gif of 6 bytes", bytes("GIF89a"), std::nullopt},
      {"jpeg after app0", jpeg(0xC0, 300, 200), ImageSize{300, 200}},
      {"progressive jpeg", jpeg(0xC2, 1, 2), ImageSize{1, 2}},
      {"jpeg with fill bytes", jpeg_fill, ImageSize{300, 200}},
      {"jpeg after a table segment", jpeg(0xC0, 5, 6, {0xFF, 0xC4, 0x00, 0x04, 0xAA, 0xBB}), ImageSize{5, 6}},
      {"jpeg after standalone markers", jpeg(0xC1, 7, 8, {0xFF, 0x01, 0xFF, 0xD0}), ImageSize{7, 8}},
      {"jpeg without frame", {0xFF, 0xD8, 0xFF}, std::nullopt},
      {"jpeg frame cut short", prefix(jpeg(0xC0, 3, 3), jpeg(0xC0, 3, 3).size() - 4), std::nullopt},
      {"webp vp8", webp(' ', vp8_scaled), ImageSize{640, 480}},
      {"webp vp8l", webp('L', vp8l), ImageSize{400, 300}},
      {"webp vp8x", webp('X', vp8x), ImageSize{70000, 1}},
      {"webp unknown chunk", webp('Z', Bytes(20, 0)), std::nullopt},
      {"webp vp8 cut", webp(' ', Bytes(9, 0)), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(image_info(c.head), c.size);
  }
}

TEST(AnimatedImageInfo, AppliesTheUploadLimits) {
  struct Case {
    std::string name;
    Bytes file;
    bool ok;
  };
  // A GIF counts as animated from its second frame, which lowers the side limit from 8192 to 4096.
  // Total pixels are charged by canvas, not by frame: the frames here are 1x1, yet 35 x 4096 x
  // 4096 = 587202560 passes and 36 x 4096 x 4096 = 603979776 does not. In the colour table cases
  // the refusal comes from the animated limit, so the second frame has to be found beyond the
  // table.
  const Case cases[] = {
      {"png 8192 square", png(8192, 8192), true},
      {"png 8193 wide", png(8193, 1), false},
      {"png zero high", png(5, 0), false},
      {"unreadable", {0xFF, 0xD8, 0xFF}, false},
      {"still gif 8000 square", gif(8000, 8000, 1, 8000, 8000), true},
      {"animated gif 4097 wide", gif(4097, 100, 2, 10, 10), false},
      {"still gif 4097 wide", gif(4097, 100, 1, 10, 10), true},
      {"1000 frames", gif(10, 10, 1000, 10, 10), true},
      {"1001 frames", gif(10, 10, 1001, 10, 10), false},
      {"frame wider than the animated limit", gif(100, 100, 2, 4097, 1), false},
      {"frame past 8192", gif(100, 100, 1, 8193, 1), false},
      {"35 full frames of 4096 square", gif(4096, 4096, 35, 1, 1), true},
      {"36 full frames of 4096 square", gif(4096, 4096, 36, 1, 1), false},
      {"global colour table is skipped", gif(4097, 100, 2, 10, 10, true), false},
      {"local colour table is skipped", gif(4097, 100, 2, 10, 10, false, true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(animated_image_info(c.file), c.ok);
  }
}

TEST(AnimatedImageInfo, TruncatedGifCountsTheFramesItReached) {
  Bytes two = gif(4097, 100, 2, 10, 10);
  // The last sub-block announces two bytes but only one is left. The second descriptor is
  // complete, so the file is already animated and 4097 is too wide.
  two.resize(two.size() - 3);  // the second frame's data runs off the end
  EXPECT_FALSE(animated_image_info(two));
  Bytes one = gif(4097, 100, 2, 10, 10);
  // 13 bytes of header, 8 of graphic control, then 10 of descriptor and 4 of data, leaving out the
  // block's end byte. With one frame reached, the still limit applies.
  one.resize(13 + 8 + 14);  // the first frame only, cut inside its data
  EXPECT_TRUE(animated_image_info(one));
}

}  // namespace
}  // namespace qev::control
