/*
 * Samples each watched track's viewers and queues the figures to publishers that asked for them.
 * The periodic task runs a round, which walks participants, tracks and viewers under the state
 * lock and builds each sample from connection statistics and the forwarder. Sampling resets the
 * forwarder's counters, so a second sampler would split the figures.
 */
#include "server/hub/feedback.hpp"

#include <algorithm>
#include <limits>

#include "quic/post_batch.hpp"
#include "server/hub/forwarder.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/interval.hpp"
#include "server/hub/link.hpp"
#include "server/hub/send.hpp"

namespace qev::hub {
namespace {

std::uint32_t whole_ms(std::chrono::nanoseconds d) {
  if (d.count() <= 0) return 0;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

records::VideoFeedback feedback_sample(Forwarder& forwarder, VoiceNumber viewer, const Link& conn, Instant now) {
  const LinkStats stats = conn.stats();
  // note_rtt counts the current sample too, so the subtraction below never goes negative: 80 ms
  // now against a lowest of 30 ms gives queue_ms 50. take_rates must run before lateness, which
  // reads the rate it stores.
  const std::chrono::nanoseconds least = forwarder.note_rtt(now, stats.rtt, stats.min_rtt);
  const Forwarder::Rates rates = forwarder.take_rates(now, stats.lost_packets, stats.sent_packets);
  records::VideoFeedback sample;
  sample.session = value(viewer);
  sample.rtt_ms = whole_ms(stats.rtt);
  sample.queue_ms = whole_ms(stats.rtt - least);
  sample.late_ms = whole_ms(forwarder.lateness(stats.rtt, now));
  sample.kbps = rates.kbps;
  sample.loss_pm = rates.loss_pm;
  sample.shed = forwarder.shed.exchange(0, std::memory_order_relaxed);
  return sample;
}

void media_feedback_round(Hub& hub) {
  const Instant now = hub.clock->now();
  quic::PostBatch batch;
  StateLock state(hub.state);
  for (auto& [number, p] : state->participants) {
    if (!p.wants_feedback) continue;
    for (const records::TrackInfo& track : p.tracks) {
      const auto viewers = p.subscribers.find(track.id);
      if (viewers == p.subscribers.end() || viewers->second.empty()) continue;
      events::VideoFeedback feedback{track.id, {}};
      for (auto& [viewer, sub] : viewers->second) {
        feedback.viewers.push_back(feedback_sample(*sub.forwarder, viewer, *sub.conn, now));
      }
      send_frame(p.outbox, encode_event(feedback));
    }
  }
}

asio::awaitable<void> media_feedback(std::weak_ptr<Hub> hub, std::stop_token stop) {
  // The strong pointer lives only for this test; the rounds get the weak one, so this task does
  // not keep the hub alive.
  if (const auto h = hub.lock(); !h || h->switches.feedback) co_return;
  auto rounds = run_every(std::move(hub), kFeedbackPeriod, media_feedback_round, std::move(stop));
  co_await std::move(rounds);
}

}  // namespace qev::hub
