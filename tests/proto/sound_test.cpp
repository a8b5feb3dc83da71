/*
 * Checks how a sound file is parsed and probed and how sound ids are made, on files built in
 * memory. The sound helper writes an eight-byte header and then each packet behind a two-byte
 * length, and the tests either keep that file whole or break one part of it. The same broken files
 * go through both parse and probe, so the two must agree on what is accepted. The id tests need no
 * valid file.
 */
#include "proto/sound.hpp"

#include <gtest/gtest.h>

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"

namespace qev::sound {
namespace {

// A sound file with packets of the given sizes; packet i is filled with i.
Bytes sound(const std::vector<std::size_t>& sizes, std::uint8_t channels = 1, std::uint8_t version = 1) {
  // The packet count is stored low byte first: 500 packets give 0xF4, 0x01. Offset 6 is therefore
  // the low byte of the count, which a test below overwrites.
  Bytes b = {'V', 'R', 'N', 'S', version, channels, std::uint8_t(sizes.size()), std::uint8_t(sizes.size() >> 8)};
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    b.push_back(std::uint8_t(sizes[i]));
    b.push_back(std::uint8_t(sizes[i] >> 8));
    b.insert(b.end(), sizes[i], std::uint8_t(i));
  }
  return b;
}

TEST(SoundFile, ParsesPacketsAsViewsIntoTheFile) {
  const Bytes file = sound({3, 1, 1275}, 2);
  auto parsed = parse(file);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->packet_count, 3);
  EXPECT_EQ(parsed->channels, 2);
  ASSERT_EQ(parsed->packets.size(), 3u);
  // Eight header bytes and a two-byte length put the first packet's data at offset 10. Comparing
  // addresses proves that the packet was not copied, so the file must outlive what parse returns.
  EXPECT_EQ(parsed->packets[0].data(), file.data() + 10);
  EXPECT_EQ(parsed->packets[0], (Bytes{0, 0, 0}));
  EXPECT_EQ(parsed->packets[1], (Bytes{1}));
  EXPECT_EQ(parsed->packets[2].size(), 1275u);
  EXPECT_EQ(probe(file), (SoundProbe{3, 2}));
}

TEST(SoundFile, RefusesEveryBrokenRule) {
  Bytes extra = sound({4});
  extra.push_back(0);
  Bytes magic = sound({4});
  magic[3] = 'X';
  Bytes count_too_high = sound({4});
  count_too_high[6] = 2;  // says 2 packets, holds 1
  Bytes count_zero = sound({});
  Bytes big(kMaxFileSize + 1, 0);
  // The temporary file lives until the end of this statement, long enough for its eight header
  // bytes to be copied.
  std::copy_n(sound({4}).begin(), 8, big.begin());
  Bytes head_only = sound({4});
  head_only.resize(8);  // says one packet, has no room for it
  Bytes cut = sound({4});
  cut.pop_back();
  Bytes half_length = {'V', 'R', 'N', 'S', 1, 1, 1, 0, 5};  // one byte of a length field
  struct Case {
    std::string name;
    Bytes file;
    bool ok;
  };
  const Case cases[] = {
      {"head only", head_only, false},
      {"one extra byte", extra, false},
      {"magic", magic, false},
      {"version 2", sound({4}, 1, 2), false},
      {"channels 0", sound({4}, 0), false},
      {"channels 3", sound({4}, 3), false},
      {"channels 2", sound({4}, 2), true},
      {"packet of 0 bytes", sound({0}), false},
      {"packet of 1 byte", sound({1}), true},
      {"packet of 1275 bytes", sound({1275}), true},
      {"packet of 1276 bytes", sound({1276}), false},
      {"count past the packets", count_too_high, false},
      {"count 0", count_zero, false},
      {"500 packets", sound(std::vector<std::size_t>(500, 1)), true},
      {"501 packets", sound(std::vector<std::size_t>(501, 1)), false},
      {"393,217 bytes", big, false},
      {"last packet cut", cut, false},
      {"length field cut", half_length, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse(c.file).has_value(), c.ok);
    // The probe must refuse the same files, including those whose header is fine and whose packets
    // are not.
    EXPECT_EQ(probe(c.file).has_value(), c.ok);
  }
}

TEST(SoundFile, LargestFileWithinTheSizeLimitIsAccepted) {
  // 307 packets of 1,275 bytes and one that fills the file to exactly 393,216 bytes.
  std::vector<std::size_t> sizes(307, 1275);
  // With 307 full packets this is 8 + 307 * 1277 = 392,047 bytes. The last packet gets 393,216 -
  // 392,047 - 2 = 1,167 bytes, which is still a legal packet size.
  const std::size_t used = 8 + 307 * (2 + 1275);
  sizes.push_back(kMaxFileSize - used - 2);
  const Bytes file = sound(sizes);
  ASSERT_EQ(file.size(), kMaxFileSize);
  EXPECT_TRUE(probe(file).has_value());
}

TEST(SoundId, IsTheLabelledHashCutTo32HexDigits) {
  const Bytes file = sound({4});
  const std::string id = sound_id(file);
  ASSERT_EQ(id.size(), 32u);
  // The label's closing zero byte is part of what is hashed, ahead of the file's own bytes.
  Bytes labelled = {'v', 'o', 'r', 'n', 'e', '-', 's', 'o', 'u', 'n', 'd', 0};
  labelled.insert(labelled.end(), file.begin(), file.end());
  EXPECT_EQ(id, encoding::hex_lower(crypto::sha256(labelled)).substr(0, 32));
  EXPECT_EQ(sound_id(file), id);
  Bytes changed = file;
  changed.back() ^= 1;
  EXPECT_NE(sound_id(changed), id);
  EXPECT_EQ(sound_id(Bytes{}).size(), 32u);  // the file is not checked
}

TEST(BuiltinId, AcceptsThePrefixAndUpTo32SmallCharacters) {
  struct Case {
    std::string id;
    bool ok;
  };
  // The prefix must match in case, and 1 to 32 characters must follow it.
  const Case cases[] = {
      {"builtin:a", true},
      {"builtin:" + std::string(32, '-'), true},
      {"builtin:air-horn2", true},
      {"builtin:", false},
      {"builtin:" + std::string(33, 'a'), false},
      {"builtin:Airhorn", false},
      {"builtin:air_horn", false},
      {"Builtin:a", false},
      {"builtins:a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_builtin_id(c.id), c.ok);
  }
}

}  // namespace
}  // namespace qev::sound
