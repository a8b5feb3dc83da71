/*
 * Tests the figures a publisher gets about each viewer of a video track. The first tests call
 * feedback_sample directly with a Forwarder, made-up link statistics and chosen instants, where
 * each sample depends on the one before it. The later ones set up three members in voice and run
 * whole rounds, first by a direct call and then as the coroutine that repeats them on the fake
 * clock.
 */
#include "server/hub/feedback.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "server/hub/forwarder.hpp"
#include "server/hub/tracks.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(HubFeedbackSample, TheFirstSampleSetsTheStartAndLaterOnesMeasureSinceTheLast) {
  const Instant t0 = Instant{} + 1h;
  FakeLink link;
  Forwarder f(0ms);
  link.set_stats({.rtt = 80ms, .min_rtt = 50ms, .lost_packets = 10, .sent_packets = 1000});
  f.delivered_bytes = 99'999;  // before the first sample: not counted
  f.shed = 4;
  auto s = feedback_sample(f, VoiceNumber{7}, link, t0);
  // The queue is the round trip above its floor, 80 - 50 = 30 ms. Rate and loss need an earlier
  // sample, so they are 0, while the shed count is reported at once and then reset.
  EXPECT_EQ(s, (records::VideoFeedback{7, 80, 30, 0, 0, 0, 4}));
  EXPECT_EQ(f.shed.load(), 0u);
  EXPECT_EQ(f.rate_bps.load(), 0u);

  // 125,000 bytes in half a second: 2,000 kbit/s; 5 of 100 packets lost.
  f.delivered_bytes = 125'000;
  // The link's counts run on, so the loss is (15 - 10) of (1100 - 1000), or 50 per thousand. The
  // delivered bytes are emptied by each sample: all 125,000 count, not the difference from 99,999.
  link.set_stats({.rtt = 120ms, .min_rtt = 50ms, .lost_packets = 15, .sent_packets = 1100});
  s = feedback_sample(f, VoiceNumber{7}, link, t0 + 500ms);
  EXPECT_EQ(s, (records::VideoFeedback{7, 120, 70, 0, 2000, 50, 0}));
  EXPECT_EQ(f.rate_bps.load(), 2'000'000u);

  // Nothing sent: no loss; a count of losses that went down is no loss;
  // under 50 ms counts as 50 ms.
  f.delivered_bytes = 1000;
  link.set_stats({.rtt = 60ms, .min_rtt = 50ms, .lost_packets = 3, .sent_packets = 1100});
  s = feedback_sample(f, VoiceNumber{7}, link, t0 + 510ms);
  // 1,000 bytes over 50 ms make 160 kbit/s; over the true 10 ms they would make 800.
  EXPECT_EQ(s.kbps, 160u);
  EXPECT_EQ(s.loss_pm, 0u);
  EXPECT_EQ(s.queue_ms, 10u);

  // Twelve seconds on, the old samples no longer set the floor.
  s = feedback_sample(f, VoiceNumber{7}, link, t0 + 12'600ms);
  // The link still reports 60 ms with a minimum of 50, so the floor has risen to 60.
  EXPECT_EQ(s.queue_ms, 0u);
}

TEST(HubFeedbackSample, LatenessUsesTheRateJustMeasured) {
  const Instant t0 = Instant{} + 1h;
  FakeLink link;
  Forwarder f(0ms);
  // Starts the measuring interval; without it the next sample would have no rate.
  feedback_sample(f, VoiceNumber{1}, link, t0);
  f.start(t0, 60'000);  // 2.4 s at the assumed 300 kbit/s; 0.24 s at 3 Mbit/s
  f.delivered_bytes = 375'000;  // 3 Mbit/s over the next second
  const auto s = feedback_sample(f, VoiceNumber{1}, link, t0 + 1s);
  EXPECT_EQ(s.kbps, 3000u);
  // One second in, a wait of 2.4 s would not be over, so any lateness shows that the new rate is
  // stored before lateness is worked out.
  EXPECT_EQ(s.late_ms, 720u);
}

TEST(HubFeedbackSample, HugeFiguresSaturate) {
  const Instant t0 = Instant{} + 1h;
  FakeLink link;
  Forwarder f(0ms);
  feedback_sample(f, VoiceNumber{1}, link, t0);
  f.delivered_bytes = std::numeric_limits<std::uint64_t>::max();
  // 2,000 hours are 7.2 billion ms, more than 32 bits hold; each figure must stop at the maximum
  // and not wrap round.
  link.set_stats({.rtt = std::chrono::hours(2000), .lost_packets = std::numeric_limits<std::uint64_t>::max(),
                  .sent_packets = 1});
  const auto s = feedback_sample(f, VoiceNumber{1}, link, t0 + 1s);
  EXPECT_EQ(s.kbps, 4'294'967'295u);
  EXPECT_EQ(s.loss_pm, 4'294'967'295u);
  EXPECT_EQ(s.rtt_ms, 4'294'967'295u);
}

class HubFeedbackTest : public VoiceTest {
 protected:
  void SetUp() override { start(); }
  // Kept apart from SetUp because restart_hub frees the sessions: ann, bob and cid must be set
  // anew before they are used again.
  void start() {
    const std::int64_t lounge = add_channel("lounge", records::ChannelKind::voice).id;
    ann = &login_as(member("ann"), {.video_feedback = true});
    bob = &login_quiet(member("bob"));
    cid = &login_quiet(member("cid"));
    a = joined(*ann, lounge);
    b = joined(*bob, lounge);
    c = joined(*cid, lounge);
    const records::TrackKind camera = records::TrackKind::camera, screen = records::TrackKind::screen;
    ASSERT_TRUE(publish_track(hub(), ann->id, {1, camera, 640, 480, 30, {}}));
    ASSERT_TRUE(publish_track(hub(), ann->id, {2, screen, 1920, 1080, 30, {}}));
    ASSERT_TRUE(publish_track(hub(), bob->id, {1, camera, 640, 480, 30, {}}));
    ASSERT_TRUE(subscribe_track(hub(), bob->id, a, 2, true));
    ASSERT_TRUE(subscribe_track(hub(), cid->id, a, 2, true));
    // Gives bob a viewer too, so his silence in the round can only come from not having asked for
    // feedback.
    ASSERT_TRUE(subscribe_track(hub(), cid->id, b, 1, true));
    drain();
  }
  FakeSession *ann = nullptr, *bob = nullptr, *cid = nullptr;
  VoiceNumber a{}, b{}, c{};
};

TEST_F(HubFeedbackTest, PublishersWhoAskedHearOfEachTrackWithViewers) {
  cid->link->set_stats({.rtt = 40ms});
  media_feedback_round(hub());
  const Json feedback(ann->bodies().at(0));
  EXPECT_EQ(Json::at(feedback.root(), "ev", "track").as_unsigned(), 2u) << "the camera has no viewers";
  const json::Value viewers = Json::at(feedback.root(), "ev", "viewers");
  ASSERT_EQ(viewers.as_array().size(), 2u);
  EXPECT_TRUE(ann->frames().empty());
  EXPECT_TRUE(bob->frames().empty()) << "bob's app did not ask for feedback";
  EXPECT_TRUE(cid->frames().empty());
}

TEST_F(HubFeedbackTest, RoundsRunEveryHalfSecondUntilStoppedUnlessSwitchedOff) {
  asio::io_context io;
  std::stop_source stop;
  bool ended = false;
  asio::co_spawn(io, media_feedback(hub_, stop.get_token()), [&](std::exception_ptr) { ended = true; });
  pass(io, 0ms);
  // The first round runs at once, before any wait.
  EXPECT_EQ(ann->types(), Strings{"video_feedback"});
  pass(io, 500ms);
  EXPECT_EQ(ann->types(), Strings{"video_feedback"});
  stop.request_stop();
  // No time passes here, so the stop must cut the half-second wait short.
  pass(io, 0ms);
  EXPECT_TRUE(ended);
  pass(io, 5s);
  EXPECT_TRUE(ann->frames().empty());

  set_env("QEV_AB", "feedback");
  restart_hub();
  start();
  bool off = false;
  // The empty token can never be stopped, so only the switch can end this run.
  asio::co_spawn(io, media_feedback(hub_, {}), [&](std::exception_ptr) { off = true; });
  pass(io, 0ms);
  EXPECT_TRUE(off) << "switched off, it ends at once";
  pass(io, 5s);
  EXPECT_TRUE(ann->frames().empty());
}

}  // namespace
}  // namespace qev::hub
