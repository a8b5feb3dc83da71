// Image sniffing: the format and pixel size of an upload read from its first
// bytes, never from the name or media type a client gives, and the limits on
// animated GIFs. Only header bytes are read; no pixel is decoded. Offsets in
// the input are tainted: every read is bounds-checked. Pure functions, safe
// from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bytes.hpp"

namespace qev::control {

// "image/png", "image/jpeg", "image/gif" or "image/webp" from the file's
// first bytes, tested in that order; nothing for anything else.
std::optional<std::string_view> sniff_image_mime(ByteView head);

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const ImageSize&) const = default;
};

// The pixel size from the header of a PNG, GIF, WebP (VP8, VP8L, VP8X) or
// JPEG (first start-of-frame marker); nothing when the format is not one of
// these or the bytes needed are missing.
std::optional<ImageSize> image_info(ByteView head);

// Whether an image is within the upload limits: a readable size of 1 to 8192
// pixels each way; for a GIF, every frame inside 8192 x 8192, and when it is
// animated (2 frames or more) at most 1,000 frames, the canvas and every
// frame at most 4096 each way, and at most 600,000,000 pixels over all
// frames (each frame counted as the larger of canvas and frame area).
bool animated_image_info(ByteView file);

}  // namespace qev::control
