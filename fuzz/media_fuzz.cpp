// Any bytes as a media packet. Header parsing never reads past the packet;
// stamping the sender changes that field only.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "check.hpp"
#include "proto/media.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  const auto audio = media::parse_audio_header(in.bytes());
  const auto video = media::parse_video_header(in.bytes());
  // Checked before the size test, so that packets too short to stamp are covered as well.
  fuzz::check(!(audio && video), "a packet is audio or video, never both");
  if (size < media::kAudioHeaderSize) return 0;
  // Stamping works on a copy: libFuzzer's input must not be changed, and the original is needed
  // for the comparison below.
  std::vector<std::uint8_t> stamped(data, data + size);
  // The four bytes of this value all differ, so a stamp and a parser that disagree on byte order
  // would show.
  media::stamp_sender(stamped, 0xDEADBEEF);
  for (std::size_t i = 0; i < size; ++i) {
    if (i < media::kSenderOffset || i >= media::kSenderOffset + 4) fuzz::check(stamped[i] == data[i], "only the sender changes");
  }
  if (audio) {
    auto again = media::parse_audio_header(stamped);
    fuzz::check(again && again->sender == 0xDEADBEEF, "the stamped audio sender reads back");
    // With the old sender put back, one comparison covers the remaining fields.
    again->sender = audio->sender;
    fuzz::check(*again == *audio, "the rest of the audio header stays");
  }
  if (video) {
    auto again = media::parse_video_header(stamped);
    fuzz::check(again && again->sender == 0xDEADBEEF, "the stamped video sender reads back");
    again->sender = video->sender;
    fuzz::check(*again == *video, "the rest of the video header stays");
  }
  return 0;
}
