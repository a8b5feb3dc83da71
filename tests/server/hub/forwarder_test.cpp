/*
 * Follows a media packet from forward_media() through a viewer's bounded queue to a writer that
 * opens a stream on the viewer's connection. Dropping, counting and asking for keyframes show as
 * soon as forward_media() returns, while writes and acknowledgements show after run_tasks(), so
 * where a test calls run_tasks() decides what it can see. The queue, the budget and the lateness
 * sum are checked alone first, then together with one publisher and one viewer. Tests move time
 * with clock().advance().
 */
#include "server/hub/forwarder.hpp"

#include "server/hub/doorbell.hpp"
#include "server/hub/tracks.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

Frame packet(std::size_t bytes, char fill = 'v') { return make_frame(std::string(bytes, fill)); }

TEST(HubMediaQueue, HoldsThirtyTwoAndDrainsAfterTheSenderGoes) {
  auto [sender, receiver] = make_media_queue();
  for (std::uint64_t i = 1; i <= kMediaQueueLength; ++i) ASSERT_TRUE(sender.offer({i, packet(1)}));
  // Nothing has been taken yet, so a full queue refuses the newest entry; entries 1 to 32 stay in
  // order.
  EXPECT_FALSE(sender.offer({33, packet(1)}));
  sender = MediaSender();  // the subscription goes
  MediaEntry entry;
  for (std::uint64_t i = 1; i <= kMediaQueueLength; ++i) {
    ASSERT_EQ(receiver.take(entry, nullptr), MediaReceiver::Take::entry);
    EXPECT_EQ(entry.seq, i);
  }
  EXPECT_EQ(receiver.take(entry, nullptr), MediaReceiver::Take::closed);

  auto [again, gone] = make_media_queue();
  gone = MediaReceiver();  // the writer ended
  EXPECT_FALSE(again.offer({1, packet(1)}));
}

TEST(HubForwarderBudget, IsTheRoundTripAndAMarginWithACeiling) {
  // The sum is rtt + 350 ms, capped at 750 ms. 400 ms reaches the cap exactly, and 401 ms would
  // give 751 without it.
  const std::pair<std::chrono::milliseconds, std::chrono::milliseconds> cases[] = {
      {0ms, 350ms}, {100ms, 450ms}, {400ms, 750ms}, {401ms, 750ms}, {500ms, 750ms}, {5000ms, 750ms}};
  for (const auto& [rtt, budget] : cases) {
    SCOPED_TRACE(rtt.count());
    EXPECT_EQ(Forwarder::budget_for(rtt), budget);
  }
}

TEST(HubForwarderLateness, CountsPastTheAllowanceOfTheOldestPacket) {
  const Instant t0 = Instant{} + 1h;
  // Worked for 25,000 bytes at the floor rate: 25,000 x 12 / 300,000 is 1 s, so with a 100 ms
  // round trip the allowance is 1140 ms and a wait of 2000 ms is 860 ms late. At 3,000,000 the
  // middle term shrinks to 100 ms, the allowance to 240 ms.
  struct Case {
    const char* name;
    std::uint64_t bytes;
    std::uint64_t rate_bps;
    std::chrono::milliseconds rtt, waited, late;
  };
  // allowance = rtt + bytes x 12 / max(rate, 300,000) s + 40 ms
  const Case cases[] = {
      {"within its allowance", 25'000, 0, 100ms, 1140ms, 0ms},
      {"past it", 25'000, 0, 100ms, 2000ms, 860ms},
      {"a slow rate counts as 300 kbit/s", 25'000, 1000, 100ms, 2000ms, 860ms},
      {"a faster rate allows less", 25'000, 3'000'000, 100ms, 2000ms, 1760ms},
      {"a longer round trip allows more", 1000, 0, 500ms, 2000ms, 1420ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Forwarder f(c.rtt);
    f.rate_bps = c.rate_bps;
    EXPECT_EQ(f.lateness(c.rtt, t0), 0ns) << "nothing in flight";
    f.start(t0, c.bytes);
    // This packet has waited 0 ms when lateness is read, so measuring it instead of the first
    // would hide every late case.
    f.start(t0 + c.waited, 1);  // only the oldest counts
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(f.lateness(c.rtt, t0 + c.waited)), c.late);
  }
}

// A publisher sharing its screen with one viewer whose connection is a fake.
class HubForwardTest : public VoiceTest {
 protected:
  void SetUp() override { start(); }
  // Running it again replaces the sessions and voice numbers, so a test must not keep copies from
  // before restart_with().
  void start() {
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
    ann = &login_as(member("ann"), {.video_feedback = true});
    bob = &login_quiet(member("bob"));
    a = joined(*ann, lounge);
    b = joined(*bob, lounge);
    ASSERT_TRUE(publish_track(hub(), ann->id, {2, records::TrackKind::screen, 1920, 1080, 30, {}}));
    ASSERT_TRUE(subscribe_track(hub(), bob->id, a, 2, true));
    // Subscribing already asks ann for a keyframe. Draining removes that frame from what tests
    // see, but the 1.5 s pause between requests counts from here.
    run_tasks();
    drain();
  }
  // Restarts the hub with the AB list `ab` and sets the scene again.
  void restart_with(const std::string& ab) {
    // The variable must be set before the restart for the new hub to come up with it.
    set_env("QEV_AB", ab);
    restart_hub();
    start();
  }

  void forward(std::size_t bytes, bool keyframe = false) { forward_media(hub(), a, 2, keyframe, packet(bytes)); }
  // The returned pointer keeps the forwarder alive after the state lock is released on return.
  // at() throws if the publisher, track or viewer is not there.
  std::shared_ptr<Forwarder> forwarder() {
    auto state = hub().state.lock();
    return state->participants.at(a).subscribers.at(2).at(b).forwarder;
  }
  // A running total since the scene was set: delivered packets stay in it.
  std::size_t written() { return bob->link->sent().size(); }

  std::int64_t lounge = 0;
  FakeSession *ann = nullptr, *bob = nullptr;
  VoiceNumber a{}, b{};
};

TEST_F(HubForwardTest, NothingGoesBeforeTheFirstKeyframe) {
  LogCapture log;
  clock().advance(500ms);
  forward(100);
  forward(100);
  run_tasks();
  EXPECT_EQ(written(), 0u);
  EXPECT_EQ(forwarder()->shed.load(), 0u) << "a viewer without its first picture is not counted as shedding";
  EXPECT_TRUE(log.contains("ev=shed viewer=" + std::to_string(value(b)) + " why=first_key"));
  EXPECT_TRUE(ann->frames().empty()) << "the subscription asked 500 ms ago";
  clock().advance(1s);
  forward(100);
  EXPECT_EQ(ann->bodies(), Strings{body_of(events::KeyframeRequested{2})}) << "1.5 s after the last ask";

  // The keyframe ends the wait and the next packet follows it. Priorities run down from 1,048,576
  // by one per accepted packet; the three dropped before this used none up.
  forward(300, true);
  forward(100);
  run_tasks();
  ASSERT_EQ(written(), 2u);
  EXPECT_EQ(frame_size(bob->link->sent()[0].packet), 300u);
  EXPECT_EQ(bob->link->sent()[0].priority, 1'048'575) << "the first packet";
  EXPECT_EQ(bob->link->sent()[1].priority, 1'048'574) << "later packets go after older ones";
  EXPECT_FALSE(forwarder()->waiting_for_key.load());
}

TEST_F(HubForwardTest, TheThirtyThirdPacketIsShedAndOnlyAKeyframeResumes) {
  LogCapture log;
  forward(100, true);
  run_tasks();
  ASSERT_EQ(written(), 1u);
  // With nothing left in flight, the 1.5 s step cannot count as lateness, so the drop below can
  // come only from the full queue. The same step allows a new keyframe request.
  bob->link->answer_all(Delivery::delivered);
  run_tasks();
  clock().advance(1500ms);

  for (int i = 0; i < 33; ++i) forward(100);  // the writer takes none meanwhile
  EXPECT_TRUE(log.contains("why=queue_full"));
  EXPECT_EQ(forwarder()->shed.load(), 1u);
  EXPECT_TRUE(forwarder()->behind.load());
  EXPECT_EQ(ann->types(), Strings{"keyframe_requested"}) << "the publisher is asked for a new picture";
  run_tasks();
  // The first keyframe plus the 32 queued packets; the 33rd was dropped.
  EXPECT_EQ(written(), 33u);

  // The queue has room again, yet these are dropped too: after a gap the viewer cannot decode
  // pictures that build on the missing one.
  forward(100);
  forward(100);
  run_tasks();
  EXPECT_EQ(written(), 33u);
  EXPECT_EQ(forwarder()->shed.load(), 3u);
  EXPECT_TRUE(ann->frames().empty()) << "asked at most every 1.5 s";
  forward(100, true);
  forward(100);
  run_tasks();
  EXPECT_EQ(written(), 35u);
  EXPECT_FALSE(forwarder()->behind.load());
}

// On top of the allowance comes the larger of 2 x rtt and 700 ms. At 100 ms that is 180 + 700 =
// 880; at 500 ms it is 580 + 1000 = 1580.
TEST_F(HubForwardTest, LateMeansPastTheAllowanceByTwiceTheRoundTripOrSevenHundredMilliseconds) {
  // A 1,000-byte packet's allowance is rtt + 40 ms + 40 ms.
  for (const auto& [rtt, limit] : {std::pair{100ms, 880ms}, std::pair{500ms, 1580ms}}) {
    SCOPED_TRACE(rtt.count());
    restart_with("");
    LogCapture log;
    bob->link->set_stats({.rtt = rtt});
    forward(1000, true);  // in flight, never acknowledged
    clock().advance(limit);
    forward(1000);
    EXPECT_FALSE(forwarder()->behind.load()) << "exactly at the limit";
    clock().advance(1ms);
    // The keyframe and the packet sent exactly at the limit are the two unacknowledged ones. They
    // count from when they are queued, as run_tasks() has not been called yet. This third one is
    // dropped, so two are written.
    forward(1000);
    EXPECT_TRUE(forwarder()->behind.load());
    EXPECT_TRUE(log.contains("ev=congested unacked=2 late_ms="));
    run_tasks();
    EXPECT_EQ(written(), 2u);
  }
}

TEST_F(HubForwardTest, TheShedSwitchJudgesByTheBudgetFixedAtSubscription) {
  restart_with("shed");
  EXPECT_TRUE(hub().switches.shed);
  EXPECT_FALSE(hub().switches.fair);
  // The viewer's round trip was 0 at subscription: a budget of 350 ms,
  // whatever the round trip is now.
  bob->link->set_stats({.rtt = 300ms});
  forward(1000, true);
  // A budget from the present 300 ms would be 650 ms, and the default rule would wait until 1080
  // ms, so a drop at 351 ms proves the stored value is used.
  clock().advance(350ms);
  forward(1000);
  EXPECT_FALSE(forwarder()->behind.load());
  clock().advance(1ms);
  forward(1000);
  EXPECT_TRUE(forwarder()->behind.load());
}

TEST_F(HubForwardTest, TheFairSwitchKeepsTheDefaultPriority) {
  restart_with("fair");
  forward(100, true);
  run_tasks();
  ASSERT_EQ(written(), 1u);
  // Without the switch this first packet would carry 1,048,575.
  EXPECT_EQ(bob->link->sent()[0].priority, std::nullopt);
}

TEST_F(HubForwardTest, AcknowledgementsCountDeliveredBytesAndTimeOutsMakeTheViewerWait) {
  LogCapture log;
  forward(500, true);
  run_tasks();
  ASSERT_EQ(bob->link->streams().size(), 1u);
  // Each packet gets its own stream, with 2 s to be acknowledged, and the stream is finished once
  // the packet is written.
  EXPECT_EQ(bob->link->streams()[0]->limit, 2000ms);
  EXPECT_TRUE(bob->link->streams()[0]->finished);
  EXPECT_EQ(forwarder()->in_flight(), 1u);
  clock().advance(250ms);
  bob->link->answer_all(Delivery::delivered);
  run_tasks();
  EXPECT_EQ(forwarder()->in_flight(), 0u);
  EXPECT_EQ(forwarder()->delivered_bytes.load(), 500u);
  EXPECT_TRUE(log.contains("ev=fwd_ack idx=1 bytes=500 ms=250 ok=true"));

  forward(700);
  run_tasks();
  // Reaching the limit resets the stream and removes the packet from those in flight; left there,
  // it would keep adding lateness. Its 700 bytes are not counted as delivered, and the viewer
  // waits for a keyframe because this picture may never have arrived.
  clock().advance(2s);  // no answer
  run_tasks();
  EXPECT_EQ(bob->link->streams()[1]->reset_code, 0u);
  EXPECT_TRUE(forwarder()->behind.load());
  EXPECT_TRUE(forwarder()->waiting_for_key.load());
  EXPECT_EQ(forwarder()->in_flight(), 0u);
  EXPECT_EQ(forwarder()->delivered_bytes.load(), 500u);
  EXPECT_TRUE(log.contains("ev=fwd_ack idx=2 bytes=700 ms=2000 ok=false"));
}

TEST_F(HubForwardTest, AViewerWhoseConnectionTakesNoStreamsIsShed) {
  bob->link->refuse_streams();
  forward(100, true);
  // The queue accepted the packet, but the writer could not open a stream: it ends and takes the
  // packet out of flight. The next offer then fails even though it is a keyframe.
  run_tasks();
  EXPECT_EQ(written(), 0u);
  EXPECT_EQ(forwarder()->in_flight(), 0u);
  forward(100, true);
  EXPECT_EQ(forwarder()->shed.load(), 1u) << "its writer is gone: the queue refuses";
}

TEST_F(HubForwardTest, PacketsOfUnknownPublishersTracksOrAudiencesAreDropped) {
  forward_media(hub(), VoiceNumber{4242}, 2, true, packet(10));
  forward_media(hub(), a, 1, true, packet(10));  // no camera published
  forward_media(hub(), b, 2, true, packet(10));  // bob shares nothing
  run_tasks();
  EXPECT_TRUE(ann->link->sent().empty());
  EXPECT_TRUE(bob->link->sent().empty());
  // Passing false ends the subscription, so the track stays published with nobody to send to.
  ASSERT_TRUE(subscribe_track(hub(), bob->id, a, 2, false));
  forward(10, true);
  run_tasks();
  EXPECT_TRUE(bob->link->sent().empty()) << "no viewers left";
}

}  // namespace
}  // namespace qev::hub
