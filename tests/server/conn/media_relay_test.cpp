/*
 * Sends one member's audio datagrams through DatagramRelay and looks at what lands on the other
 * member's fake link, then checks StreamBytes on its own. relay() asks for a stamped copy at the
 * test clock's time and passes it to the receivers. The datagram and byte buckets live in the
 * fixture's relay_ and refill when a test advances the clock, so the expected counts are exact.
 */
#include "server/conn/media_relay.hpp"

#include "../hub/voice_fixture.hpp"
#include "proto/media.hpp"

namespace qev::conn {
namespace {

using namespace hub::testing;
using namespace std::chrono_literals;

// A datagram of `size` bytes of track `kind`, whose sender field claims to
// be someone else.
Bytes datagram(std::size_t size, std::uint8_t kind = media::kMic, std::uint8_t magic = media::kAudioMagic) {
  // The 0x55 filler also covers bytes 10 to 13, so the claimed sender reads 0x55555555 until the
  // relay stamps it.
  Bytes d(size, 0x55);
  if (size > 0) d[0] = magic;
  if (size > 1) d[1] = kind;
  return d;
}

// Reads the big-endian number in bytes 10 to 13 with no length check, so the packet needs at least
// 14 bytes.
std::uint32_t sender_of(ByteView packet) {
  return std::uint32_t(packet[10]) << 24 | std::uint32_t(packet[11]) << 16 | std::uint32_t(packet[12]) << 8 |
         std::uint32_t(packet[13]);
}

// Ann and Bob in one voice channel; Ann's datagrams go through the relay.
class ConnMediaRelayTest : public VoiceTest {
 protected:
  void SetUp() override {
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
    ann = &login_quiet(member("ann"));
    bob = &login_quiet(member("bob"));
    a = value(joined(*ann, lounge));
    joined(*bob, lounge);
    drain();
  }
  // Relays one datagram of Ann's at the clock's time; its stamped copy
  // goes to the receivers as the datagram task sends it.
  bool relay(ByteView d, std::uint32_t voice) {
    auto stamped = relay_.relay(hub(), voice, d, clock().now());
    if (!stamped) return false;
    for (const auto& link : relay_.receivers()) link->send_datagram(*stamped);
    return true;
  }
  int relayed_of(int n, std::size_t size) {
    int passed = 0;
    for (int i = 0; i < n; ++i) passed += relay(datagram(size), a);
    return passed;
  }

  std::int64_t lounge = 0;
  FakeSession *ann = nullptr, *bob = nullptr;
  std::uint32_t a = 0;
  DatagramRelay relay_{clock().now()};
};

TEST_F(ConnMediaRelayTest, OnlyAudioWithAWholeHeaderReachesTheListenersStampedWithTheSender) {
  struct Case {
    const char* what;
    Bytes d;
    bool relayed;
  };
  const Case cases[] = {
      {"13 bytes", datagram(13), false},
      {"14 bytes of mic", datagram(14, media::kMic), true},
      {"screen audio nobody subscribed to", datagram(200, media::kScreenAudio), false},
      {"camera", datagram(200, media::kCamera), false},
      {"screen", datagram(200, media::kScreen), false},
      {"a video magic", datagram(200, media::kMic, media::kVideoMagic), false},
  };
  for (const auto& c : cases) {
    // The fake link still holds the datagrams of earlier cases, so each case looks at how much the
    // count grew.
    const std::size_t before = bob->link->datagrams().size();
    EXPECT_EQ(relay(c.d, a), c.relayed) << c.what;
    const auto got = bob->link->datagrams();
    ASSERT_EQ(got.size() - before, c.relayed ? 1u : 0u) << c.what;
    if (!c.relayed) continue;
    EXPECT_EQ(sender_of(got.back().view()), a) << c.what << ": the sender's number replaces what the client wrote";
    EXPECT_EQ(got.back().size(), c.d.size());
  }
  EXPECT_TRUE(ann->link->datagrams().empty()) << "nobody hears themself";
}

TEST_F(ConnMediaRelayTest, TheDatagramBucketAllows400AtOnceThen200ASecond) {
  // At 14 bytes each, 401 datagrams come to 5,614 bytes, far below the byte bucket's 196,608, so
  // the datagram count alone decides.
  EXPECT_EQ(relayed_of(401, 14), 400);
  clock().advance(1s);
  EXPECT_EQ(relayed_of(201, 14), 200);
}

TEST_F(ConnMediaRelayTest, TheByteBucketAllows192KiBAtOnceAndDroppedKindsAreCharged) {
  EXPECT_EQ(relayed_of(200, 1200), 163);  // 196,608 / 1,200
  clock().advance(1s);                    // 98,304 bytes come back: 99,300 now
  int camera = 0;
  // 82 datagrams of 1,200 bytes take 98,400, which leaves less than one more needs; if camera went
  // uncharged, the mic datagram after the loop would pass.
  for (int i = 0; i < 82; ++i) camera += relay(datagram(1200, media::kCamera), a);
  EXPECT_EQ(camera, 0);
  EXPECT_EQ(relayed_of(1, 1200), 0) << "the dropped camera datagrams spent the bytes";
}

TEST_F(ConnMediaRelayTest, OutOfVoiceNothingIsRelayedNorCharged) {
  EXPECT_EQ(relayed_of(0, 14), 0);
  // 500 is more than the 400 the bucket holds and the clock stands still, so a charge here would
  // lower the count below.
  for (int i = 0; i < 500; ++i) EXPECT_FALSE(relay(datagram(14), 0));
  EXPECT_TRUE(bob->link->datagrams().empty());
  EXPECT_EQ(relayed_of(400, 14), 400) << "the buckets are still full";
}

TEST(ConnStreamBytes, OneBucketOf24MiBRefilling5MiBASecond) {
  const Bucket::Instant t0 = Bucket::Instant{} + 1000h;
  StreamBytes bucket(t0);
  EXPECT_TRUE(bucket.take(media::kMaxVideoPayload, t0));
  EXPECT_TRUE(bucket.take(media::kMaxVideoPayload, t0));
  // A refused take must leave the bucket as it was: one byte more than the 8 MiB left fails, and
  // exactly 8 MiB still goes through next.
  EXPECT_FALSE(bucket.take(media::kMaxVideoPayload + 1, t0));
  EXPECT_TRUE(bucket.take(media::kMaxVideoPayload, t0));
  EXPECT_FALSE(bucket.take(1, t0));
  EXPECT_TRUE(bucket.take(5'242'880, t0 + 1s));
  EXPECT_FALSE(bucket.take(1, t0 + 1s));
}

}  // namespace
}  // namespace qev::conn
