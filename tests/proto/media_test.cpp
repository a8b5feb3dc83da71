/*
 * Checks how audio and video packet headers are parsed from raw bytes and how a sender number is
 * written into a packet. Most inputs hold their own index in each byte after the first, so an
 * expected field such as 0x0405 shows both its offset and its big-endian order. The stamping test
 * parses its result again, tying writer and reader to the same field.
 */
#include "proto/media.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace qev::media {
namespace {

// The first byte is replaced because it carries the magic that tells audio, 0xA1, from video,
// 0xB1.
Bytes counting(std::size_t n, std::uint8_t first) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), 0);
  if (n > 0) b[0] = first;
  return b;
}

TEST(MediaHeaders, AudioNeeds14BytesAndItsMagic) {
  EXPECT_FALSE(parse_audio_header(counting(13, 0xA1)).has_value());
  EXPECT_FALSE(parse_audio_header(counting(14, 0xB1)).has_value());
  const auto h = parse_audio_header(counting(14, 0xA1));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, (AudioHeader{1, 2, 0x0405, 0x06070809, 0x0A0B0C0D}));
  Bytes other_byte3 = counting(20, 0xA1);
  other_byte3[3] = 0xEE;
  EXPECT_EQ(parse_audio_header(other_byte3), h);  // byte 3 is not read
}

TEST(MediaHeaders, VideoNeeds22BytesAndItsMagic) {
  EXPECT_FALSE(parse_video_header(counting(21, 0xB1)).has_value());
  EXPECT_FALSE(parse_video_header(counting(22, 0xA1)).has_value());
  const auto h = parse_video_header(counting(22, 0xB1));
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(*h, (VideoHeader{1, 2, 3, 0x0405, 0x06070809, 0x0A0B0C0D, 0x0E0F1011, 0x12131415}));
  EXPECT_FALSE(h->keyframe());
  Bytes key(22, 0);
  key[0] = 0xB1;
  key[2] = 0x03;
  key[18] = 0xFF, key[19] = 0xFF, key[20] = 0xFF, key[21] = 0xFF;  // length is not bounded here
  const auto k = parse_video_header(key);
  ASSERT_TRUE(k.has_value());
  EXPECT_TRUE(k->keyframe());
  EXPECT_EQ(k->length, 0xFFFFFFFFu);
}

TEST(MediaHeaders, StampWritesOnlyTheSenderField) {
  Bytes packet = counting(30, 0xA1);
  const Bytes before = packet;
  stamp_sender(packet, 258);
  for (std::size_t i = 0; i < packet.size(); ++i) {
    SCOPED_TRACE(i);
    // 258 is 0x0102, so the four sender bytes at 10 to 13 become 0, 0, 1, 2.
    const std::uint8_t expected = i == 12 ? 0x01 : i == 13 ? 0x02 : (i >= 10 && i < 14) ? 0 : before[i];
    EXPECT_EQ(packet[i], expected);
  }
  EXPECT_EQ(parse_audio_header(packet)->sender, 258u);
}

}  // namespace
}  // namespace qev::media
