// Sound files of the soundboard: the "VRNS" container of 20 ms packets that
// an outside converter makes. The server never decodes the packets; it
// checks the container's exact shape, names stored sounds by a content hash
// and knows sounds that ship with the app by their built-in ids.
//
// Layout (little-endian): "VRNS", version 1, channels 1 or 2, packet count N
// (1..500) as u16, then N packets, each a u16 length L (1..1275) and L bytes;
// the file is 8..393,216 bytes and ends right after the last packet.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"

namespace qev::sound {

inline constexpr std::size_t kMaxFileSize = 0x60000;  // 393,216 bytes
inline constexpr std::uint16_t kMaxPackets = 500;
inline constexpr std::uint16_t kMaxPacketSize = 1275;
inline constexpr std::uint32_t kPacketMs = 20;
inline constexpr std::string_view kMediaType = "audio/x-qev-sound";

struct SoundFile {
  std::uint16_t packet_count = 0;
  std::uint8_t channels = 0;
  // The packets' data bytes in file order, without their length fields;
  // views into the parsed bytes, which must outlive them.
  std::vector<ByteView> packets;
};

struct SoundProbe {
  std::uint16_t packet_count = 0;
  std::uint8_t channels = 0;
  bool operator==(const SoundProbe&) const = default;
};

// The parsed file, or nothing when any rule of the layout is broken.
std::optional<SoundFile> parse(ByteView file);
// The same test as parse, keeping only the counts.
std::optional<SoundProbe> probe(ByteView file);

// The id of a stored sound: the first 16 bytes of SHA-256 over "vorne-sound",
// one zero byte and the whole file, as 32 lowercase hex digits, the form by
// which stored files are found. The file is not checked.
std::string sound_id(ByteView file);

// "builtin:" followed by 1 to 32 characters of a-z, 0-9 and "-".
bool is_builtin_id(std::string_view id);

}  // namespace qev::sound
