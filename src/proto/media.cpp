/*
 * Reads the fixed fields at the front of media packets and overwrites the sender in place; each
 * parser checks the size first, because the byte helpers check no bounds.
 */
#include "proto/media.hpp"

#include <cassert>

namespace qev::media {
namespace {

std::uint16_t be16(ByteView b, std::size_t i) { return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]); }
// Each byte is widened before its shift, since a byte of 0x80 or more moved up 24 bits would not
// fit a signed int.
std::uint32_t be32(ByteView b, std::size_t i) {
  return std::uint32_t{b[i]} << 24 | std::uint32_t{b[i + 1]} << 16 | std::uint32_t{b[i + 2]} << 8 | b[i + 3];
}

}  // namespace

std::optional<AudioHeader> parse_audio_header(ByteView p) {
  if (p.size() < kAudioHeaderSize || p[0] != kAudioMagic) return std::nullopt;
  return AudioHeader{p[1], p[2], be16(p, 4), be32(p, 6), be32(p, kSenderOffset)};
}

std::optional<VideoHeader> parse_video_header(ByteView p) {
  if (p.size() < kVideoHeaderSize || p[0] != kVideoMagic) return std::nullopt;
  return VideoHeader{p[1], p[2], p[3], be16(p, 4), be32(p, 6), be32(p, kSenderOffset), be32(p, 14), be32(p, 18)};
}

void stamp_sender(std::span<std::uint8_t> packet, std::uint32_t session) {
  // The smaller header size is enough for both kinds, as the field ends at byte 13 in each.
  assert(packet.size() >= kAudioHeaderSize);
  packet[kSenderOffset] = static_cast<std::uint8_t>(session >> 24);
  packet[kSenderOffset + 1] = static_cast<std::uint8_t>(session >> 16);
  packet[kSenderOffset + 2] = static_cast<std::uint8_t>(session >> 8);
  packet[kSenderOffset + 3] = static_cast<std::uint8_t>(session);
}

}  // namespace qev::media
