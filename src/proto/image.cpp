/*
 * Recognises PNG, JPEG, GIF and WebP by their leading signature, then reads the pixel size at the
 * offsets the format fixes or, for JPEG, by walking its segments. sniff picks the format for both
 * the media type and the size, so the two agree. The be and le helpers index without a check of
 * their own, so callers establish the length first. The upload limits build on that size and, for
 * a GIF, walk its blocks as well, which takes the whole file rather than its head.
 */
#include "proto/image.hpp"

#include <algorithm>
#include <cstring>

namespace qev::control {
namespace {

enum class Format { png, jpeg, gif, webp };

bool starts_with(ByteView b, std::size_t at, std::string_view s) {
  return b.size() >= at + s.size() && std::memcmp(b.data() + at, s.data(), s.size()) == 0;
}

std::uint32_t be16(ByteView b, std::size_t i) { return std::uint32_t{b[i]} << 8 | b[i + 1]; }
std::uint32_t le16(ByteView b, std::size_t i) { return b[i] | std::uint32_t{b[i + 1]} << 8; }
std::uint32_t le24(ByteView b, std::size_t i) { return le16(b, i) | std::uint32_t{b[i + 2]} << 16; }
std::uint32_t be32(ByteView b, std::size_t i) { return be16(b, i) << 16 | be16(b, i + 2); }

std::optional<Format> sniff(ByteView b) {
  if (starts_with(b, 0, "\x89PNG\r\n\x1A\n")) return Format::png;
  if (starts_with(b, 0, "\xFF\xD8\xFF")) return Format::jpeg;
  if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return Format::gif;
  if (b.size() >= 12 && starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) return Format::webp;
  return std::nullopt;
}

// 0xC4, 0xC8 and 0xCC lie in the same range but head no frame: 0xC4, for one, defines Huffman
// tables, whose bytes would be misread as a size.
bool is_start_of_frame(std::uint8_t c) {
  switch (c) {
    case 0xC0: case 0xC1: case 0xC2: case 0xC3: case 0xC5: case 0xC6: case 0xC7:
    case 0xC9: case 0xCA: case 0xCB: case 0xCD: case 0xCE: case 0xCF:
      return true;
    default:
      return false;
  }
}

// Starts past the two-byte start marker. Each pass moves i forward, so the loop ends on any input,
// and its bound keeps the furthest read, b[i + 8], inside.
std::optional<ImageSize> jpeg_size(ByteView b) {
  std::size_t i = 2;
  while (i + 9 < b.size()) {
    if (b[i] != 0xFF) {
      ++i;
      continue;
    }
    const std::uint8_t c = b[i + 1];
    if (c == 0xFF) {
      // A fill byte: the marker proper starts at the next 0xFF.
      ++i;
    } else if (c == 0x01 || (c >= 0xD0 && c <= 0xD8)) {
      i += 2;
    } else if (is_start_of_frame(c)) {
      return ImageSize{be16(b, i + 7), be16(b, i + 5)};
    } else {
      // The length counts its own two bytes but not the marker's: a stored 16 moves i by 18.
      i += 2 + be16(b, i + 2);
    }
  }
  return std::nullopt;
}

std::optional<ImageSize> webp_size(ByteView b) {
  if (b.size() < 16 || !starts_with(b, 12, "VP8")) return std::nullopt;
  switch (b[15]) {
    case ' ':
      if (b.size() < 30) return std::nullopt;
      return ImageSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    case 'L':
      if (b.size() < 25) return std::nullopt;
      // Two 14-bit fields, each one less than its side, packed from the low bit up: bytes 0xFF
      // 0xC3 0x95 0x00 from offset 21 give 1024 x 600.
      return ImageSize{1 + (b[21] + 256u * (b[22] & 0x3Fu)),
                       1 + (((b[22] >> 6) + 4u * b[23] + 1024u * b[24]) & 0x3FFFu)};
    case 'X':
      if (b.size() < 30) return std::nullopt;
      return ImageSize{1 + le24(b, 24), 1 + le24(b, 27)};
    default:
      return std::nullopt;
  }
}

// Bytes of a GIF colour table announced by a packed flags byte.
std::size_t colour_table_size(std::uint8_t flags) {
  // The low three bits n mean 2^(n+1) entries of three bytes: 0x80 gives 6 bytes, 0x87 gives 768.
  return (flags & 0x80) ? 3u * (2u << (flags & 7)) : 0;
}

// Skips data sub-blocks from `pos`; false when the file ends first.
bool skip_sub_blocks(ByteView b, std::size_t& pos) {
  while (pos < b.size()) {
    const std::uint8_t n = b[pos];
    pos += 1;
    if (n == 0) return true;
    pos += n;
  }
  return false;
}

bool gif_within_limits(ByteView b, ImageSize canvas) {
  constexpr std::uint64_t kMaxPixels = 600'000'000;
  constexpr std::uint32_t kMaxFrames = 1000;
  constexpr std::uint32_t kMaxAnimatedSide = 4096;
  constexpr std::uint32_t kMaxSide = 8192;

  std::uint64_t frames = 0, pixels = 0;
  std::uint32_t largest_side = 0;
  const std::uint64_t canvas_area = std::uint64_t{canvas.width} * canvas.height;
  // The signature takes 6 bytes and the screen descriptor 7; the global colour table, if any,
  // follows.
  std::size_t pos = 13 + (b.size() > 10 ? colour_table_size(b[10]) : 0);
  while (pos < b.size()) {
    if (b[pos] == 0x2C && b.size() - pos >= 10) {
      const std::uint32_t left = le16(b, pos + 1), top = le16(b, pos + 3);
      const std::uint32_t w = le16(b, pos + 5), h = le16(b, pos + 7);
      if (left + w > kMaxSide || top + h > kMaxSide) return false;
      ++frames;
      // Past this many frames the answer is no whatever follows.
      if (frames > kMaxFrames) return false;
      // A small frame still costs a full canvas: at 4096 x 4096 each adds 16,777,216, so 35 such
      // frames pass and 36 do not.
      pixels += std::max(canvas_area, std::uint64_t{w} * h);
      largest_side = std::max({largest_side, w, h});
      // Ten descriptor bytes, the frame's own colour table, then one byte of LZW code size ahead
      // of the sub-blocks.
      pos += 10 + colour_table_size(b[pos + 9]) + 1;
      // A file cut short here is judged on the frames counted so far, this one included.
      if (!skip_sub_blocks(b, pos)) break;
    } else if (b[pos] == 0x21) {
      pos += 2;
      if (!skip_sub_blocks(b, pos)) break;
    } else {
      break;
    }
  }
  if (frames < 2) return true;
  return pixels <= kMaxPixels && largest_side <= kMaxAnimatedSide &&
         canvas.width <= kMaxAnimatedSide && canvas.height <= kMaxAnimatedSide;
}

}  // namespace

std::optional<std::string_view> sniff_image_mime(ByteView head) {
  const auto format = sniff(head);
  if (!format) return std::nullopt;
  switch (*format) {
    case Format::png: return "image/png";
    case Format::jpeg: return "image/jpeg";
    case Format::gif: return "image/gif";
    case Format::webp: return "image/webp";
  }
  return std::nullopt;
}

std::optional<ImageSize> image_info(ByteView head) {
  const auto format = sniff(head);
  if (!format) return std::nullopt;
  switch (*format) {
    case Format::png:
      if (head.size() < 24) return std::nullopt;
      return ImageSize{be32(head, 16), be32(head, 20)};
    case Format::gif:
      if (head.size() < 10) return std::nullopt;
      return ImageSize{le16(head, 6), le16(head, 8)};
    case Format::webp:
      return webp_size(head);
    case Format::jpeg:
      return jpeg_size(head);
  }
  return std::nullopt;
}

bool animated_image_info(ByteView file) {
  const auto size = image_info(file);
  if (!size) return false;
  if (size->width < 1 || size->width > 8192 || size->height < 1 || size->height > 8192) return false;
  // The other formats pass on their size alone, an animated WebP included.
  if (sniff(file) != Format::gif) return true;
  return gif_within_limits(file, *size);
}

}  // namespace qev::control
