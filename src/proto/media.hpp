// Media packet headers.
//
// Voice and screen audio travel as QUIC datagrams opened by the 14-byte
// AudioHeader; camera and screen video travel one packet per unidirectional
// stream, opened by the 22-byte VideoHeader. The server reads only the magic
// byte, the track kind, the keyframe bit and the payload length, and stamps
// the sender field with the sending session's voice session number so that
// receivers never rely on a sender's own claim. Every other byte is opaque
// and travels unchanged. All multi-byte fields are big-endian.
//
// Pure functions, safe from any thread; parsing allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/bytes.hpp"

namespace qev::media {

inline constexpr std::uint8_t kAudioMagic = 0xA1;
inline constexpr std::uint8_t kVideoMagic = 0xB1;
inline constexpr std::size_t kAudioHeaderSize = 14;
inline constexpr std::size_t kVideoHeaderSize = 22;
// Offset of the 4-byte sender field in both headers.
inline constexpr std::size_t kSenderOffset = 10;
// The largest video payload the relay takes.
inline constexpr std::uint32_t kMaxVideoPayload = 0x800000;

// Track kinds as numbered in the headers' kind byte.
inline constexpr std::uint8_t kMic = 0, kCamera = 1, kScreen = 2, kScreenAudio = 3;

struct AudioHeader {
  std::uint8_t kind = 0;
  std::uint8_t byte2 = 0;    // opaque
  std::uint16_t value4 = 0;  // opaque
  std::uint32_t value6 = 0;  // opaque
  std::uint32_t sender = 0;
  bool operator==(const AudioHeader&) const = default;
};

struct VideoHeader {
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;    // bit 0: keyframe; the other bits are opaque
  std::uint8_t byte3 = 0;    // opaque
  std::uint16_t value4 = 0;  // opaque
  std::uint32_t value6 = 0;  // opaque
  std::uint32_t sender = 0;
  std::uint32_t value14 = 0;  // opaque
  std::uint32_t length = 0;   // payload bytes after the header; not bounded here
  bool keyframe() const { return flags & 1; }
  bool operator==(const VideoHeader&) const = default;
};

// Nothing when shorter than 14 bytes or not opened by 0xA1; any kind parses.
std::optional<AudioHeader> parse_audio_header(ByteView packet);
// Nothing when shorter than 22 bytes or not opened by 0xB1; any kind and
// length parse.
std::optional<VideoHeader> parse_video_header(ByteView packet);

// Writes `session` big-endian into bytes 10..13, in place.
// REQUIRES: packet.size() >= 14.
void stamp_sender(std::span<std::uint8_t> packet, std::uint32_t session);

}  // namespace qev::media
