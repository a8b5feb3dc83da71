/*
 * Validates a sound container in one pass that parse and probe share, differing only in what they
 * do with each packet, so both accept the same files. Ids are made and tested separately, without
 * that pass.
 */
#include "proto/sound.hpp"

#include <algorithm>

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"

namespace qev::sound {
namespace {

std::uint16_t le16(ByteView b, std::size_t i) {
  // Needs i + 1 inside the view; bytes 0x2c 0x01 give 300.
  return static_cast<std::uint16_t>(b[i] | b[i + 1] << 8);
}

// Checks the whole file, handing each packet to `on_packet`; the counts, or
// nothing at the first broken rule.
template <class OnPacket>
std::optional<SoundProbe> walk(ByteView file, OnPacket&& on_packet) {
  // Comes first because the header reads below need 8 bytes.
  if (file.size() < 8 || file.size() > kMaxFileSize) return std::nullopt;
  if (file.subview(0, 4).text() != "VRNS" || file[4] != 1) return std::nullopt;
  const std::uint8_t channels = file[5];
  const std::uint16_t count = le16(file, 6);
  if (channels < 1 || channels > 2 || count < 1 || count > kMaxPackets) return std::nullopt;
  std::size_t p = 8;
  for (std::uint16_t i = 0; i < count; ++i) {
    if (file.size() - p < 2) return std::nullopt;
    const std::uint16_t len = le16(file, p);
    // The check above left at least two bytes, so this subtraction cannot wrap.
    if (len < 1 || len > kMaxPacketSize || file.size() - p - 2 < len) return std::nullopt;
    on_packet(file.subview(p + 2, len));
    p += 2 + len;
  }
  if (p != file.size()) return std::nullopt;
  return SoundProbe{count, channels};
}

}  // namespace

std::optional<SoundFile> parse(ByteView file) {
  SoundFile out;
  // The count is still unchecked here, so the reservation is capped at kMaxPackets.
  if (file.size() >= 8) out.packets.reserve(std::min<std::uint16_t>(le16(file, 6), kMaxPackets));
  const auto head = walk(file, [&](ByteView packet) { out.packets.push_back(packet); });
  if (!head) return std::nullopt;
  out.packet_count = head->packet_count;
  out.channels = head->channels;
  return out;
}

std::optional<SoundProbe> probe(ByteView file) {
  return walk(file, [](ByteView) {});
}

std::string sound_id(ByteView file) {
  // The explicit length 12 keeps the zero byte after the 11 letters and hyphen, which a plain C
  // string would drop.
  const crypto::Digest digest = crypto::sha256({std::string_view("vorne-sound\0", 12), file});
  return encoding::hex_lower(ByteView(digest.data(), 16));
}

bool is_builtin_id(std::string_view id) {
  constexpr std::string_view kPrefix = "builtin:";
  // The prefix has 8 characters, so 9 to 40 leaves 1 to 32 after it.
  if (id.size() < 9 || id.size() > 40 || !id.starts_with(kPrefix)) return false;
  return std::all_of(id.begin() + kPrefix.size(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace qev::sound
