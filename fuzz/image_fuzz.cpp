// Any bytes as an uploaded image or server icon. No reader may crash or
// read past the bytes; a size is only found for a format that is sniffed,
// and a picture within the upload limits has a size within them.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/image.hpp"
#include "proto/vanity.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  const auto mime = control::sniff_image_mime(in.bytes());
  const auto info = control::image_info(in.bytes());
  if (info) fuzz::check(mime.has_value(), "a size is read only from a known format");
  if (control::animated_image_info(in.bytes())) {
    fuzz::check(info.has_value(), "a picture within the limits has a size");
    fuzz::check(info->width >= 1 && info->height >= 1 && info->width <= 8192 && info->height <= 8192,
                "a picture within the limits has a size within them");
  }
  if (directory::is_png_icon(in.bytes())) fuzz::check(mime && *mime == "image/png", "an icon is a PNG");
  return 0;
}
