// Any bytes as a soundboard file. Parsing never crashes nor reads past the
// file; the full parse and the probe agree, and the packets parsed are
// within the file and its limits.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/sound.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  const auto file = sound::parse(in.bytes());
  const auto probe = sound::probe(in.bytes());
  fuzz::check(file.has_value() == probe.has_value(), "parse and probe agree on the file");
  if (file) {
    fuzz::check(file->packet_count == probe->packet_count && file->channels == probe->channels,
                "parse and probe agree on the counts");
    fuzz::check(file->packets.size() == file->packet_count, "one view per packet");
    fuzz::check(file->packet_count >= 1 && file->packet_count <= sound::kMaxPackets, "packet count within limits");
    fuzz::check(size <= sound::kMaxFileSize, "file within its limit");
    for (ByteView p : file->packets) {
      fuzz::check(p.size() >= 1 && p.size() <= sound::kMaxPacketSize, "packet within limits");
      fuzz::check(p.data() >= data && p.data() + p.size() <= data + size, "packet within the file");
    }
  }
  fuzz::check(sound::sound_id(in.bytes()).size() == 32, "an id is 32 hex digits");
  static_cast<void>(sound::is_builtin_id(in.text()));
  return 0;
}
