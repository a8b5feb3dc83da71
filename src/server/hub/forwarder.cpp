/*
 * Decides per viewer whether a video packet is queued or shed, and carries queued ones to the
 * viewer's connection. forward_media offers a packet to each viewer of the track; an accepted one
 * is recorded in flight, taken from the queue by the writer task, sent on its own stream and
 * struck off once its acknowledgement wait ends. The age of the oldest record drives the next
 * decision, so each path that drops a packet must also call finish. Feedback samples supply the
 * delivered rate that lateness is judged by.
 */
#include "server/hub/forwarder.hpp"

#include <algorithm>
#include <limits>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "base/log.hpp"
#include "server/hub/channel_bell.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/tracks.hpp"

namespace qev::hub {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::string_view kMedia = "qev_media";

// Older packets of a viewer go first: the priority falls as the sequence
// number grows, and stays below the control stream's.
constexpr std::int32_t kTopMediaPriority = 1'048'576;
// Priorities run from 1,048,576 down to 524,289 and then start again, so the value stays positive
// and fits the signed 32-bit type however long a viewer watches.
constexpr std::uint64_t kPriorityCycle = 524'288;

std::uint64_t whole_ms64(nanoseconds d) {
  return d.count() <= 0 ? 0 : static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(d).count());
}

asio::awaitable<void> await_ack(std::unique_ptr<MediaStream> stream, std::shared_ptr<Forwarder> forwarder,
                                std::shared_ptr<Clock> clock, std::uint64_t seq, std::uint64_t bytes,
                                Instant sent) {
  const Delivery delivery = co_await stream->wait_delivered(kAckLimit);
  if (delivery == Delivery::timed_out) {
    stream->reset(0);
    // behind is set before waiting_for_key because offer reads them in the opposite order: a
    // packet arriving in between would otherwise pass for one before the first picture and go
    // uncounted.
    forwarder->behind = true;
    forwarder->waiting_for_key = true;
  }
  const bool ok = delivery == Delivery::delivered;
  log::debug(kMedia, "fwd_ack",
             {{"ev", "fwd_ack"}, {"idx", seq}, {"bytes", bytes}, {"ms", whole_ms64(clock->now() - sent)}, {"ok", ok}});
  // Struck off whatever the outcome; a record left behind would remain the oldest and make the
  // viewer look ever later. Only delivered packets count towards the rate.
  forwarder->finish(seq);
  if (ok) forwarder->delivered_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

// The viewer's writer: one packet per stream, in queue order; each stream's
// acknowledgement is awaited on the side so the next packet need not wait.
asio::awaitable<void> write_to_viewer(std::shared_ptr<Link> viewer, MediaReceiver queue,
                                      std::shared_ptr<Forwarder> forwarder, std::shared_ptr<Clock> clock,
                                      bool fair) {
  const auto executor = co_await asio::this_coro::executor;
  const auto bell = std::make_shared<detail::ChannelBell>(executor);
  for (;;) {
    MediaEntry entry;
    const auto took = queue.take(entry, bell);
    if (took == MediaReceiver::Take::closed) co_return;
    if (took == MediaReceiver::Take::empty) {
      co_await bell->wait();
      continue;
    }
    const Instant sent = clock->now();
    std::optional<std::int32_t> priority;
    if (!fair) priority = kTopMediaPriority - static_cast<std::int32_t>(entry.seq % kPriorityCycle);
    std::unique_ptr<MediaStream> stream = co_await viewer->open_uni(priority);
    if (!stream) {
      // The connection is gone: nothing more reaches it, and what is still
      // offered is refused and shed until the subscription goes.
      forwarder->finish(entry.seq);
      co_return;
    }
    // Measured before the packet is moved into the write.
    const std::uint64_t bytes = frame_size(entry.packet);
    if (!co_await stream->write_all(std::move(entry.packet))) {
      forwarder->finish(entry.seq);
      continue;
    }
    stream->finish();
    asio::co_spawn(executor, await_ack(std::move(stream), forwarder, clock, entry.seq, bytes, sent), asio::detached);
  }
}

void log_shed(VoiceNumber viewer, std::string_view why) {
  log::debug(kMedia, "shed", {{"ev", "shed"}, {"viewer", value(viewer)}, {"why", why}});
}

// Sheds a packet of a viewer that is behind; a keyframe is wanted.
bool shed_behind(Forwarder& f, VoiceNumber viewer) {
  f.shed.fetch_add(1, std::memory_order_relaxed);
  log_shed(viewer, "behind");
  return true;
}

// Offers one packet to one viewer as its state allows; true when the viewer
// waits for a keyframe.
bool offer(const MediaSwitches& switches, Subscription& sub, VoiceNumber viewer, bool keyframe,
           const Frame& packet, Instant now) {
  Forwarder& f = *sub.forwarder;
  const nanoseconds rtt = sub.conn->stats().rtt;
  const nanoseconds lateness = f.lateness(rtt, now);
  bool late = false;
  if (switches.shed) {
    const auto oldest = f.oldest();
    // Under the switch the age of the oldest packet alone counts, against a budget fixed at
    // subscription: with an initial rtt of 100 ms, it is late after 450 ms.
    late = oldest && now - oldest->queued > f.budget;
  } else {
    // Here lateness is already net of an allowance: at 100 ms of rtt the limit is 700 ms, at 400
    // ms it is 800 ms.
    late = lateness > std::max<nanoseconds>(2 * rtt, kLateFloor);
  }

  // Tested before the keyframe case, so even a keyframe is shed until the late packet has left the
  // in-flight list.
  if (late) {
    f.behind = true;
    // The exchange logs the change once, not for each packet shed while the viewer waits.
    if (!f.waiting_for_key.exchange(true)) {
      log::debug(kMedia, "congested",
                 {{"ev", "congested"}, {"unacked", f.in_flight()}, {"late_ms", whole_ms64(lateness)}});
    }
    return shed_behind(f, viewer);
  }
  if (f.waiting_for_key) {
    if (!keyframe) {
      if (f.behind) return shed_behind(f, viewer);
      // Before its first picture a viewer is not counted as shedding.
      log_shed(viewer, "first_key");
      return true;
    }
    f.waiting_for_key = false;
    f.behind = false;
  }

  // Recorded before it is queued: the writer may finish the packet at once on another thread, and
  // a record added after that would never be removed.
  const std::uint64_t seq = f.start(now, frame_size(packet));
  if (sub.queue.offer({seq, packet})) return false;
  // A refused packet never reaches the writer, so its record is taken back here.
  f.finish(seq);
  f.behind = true;
  f.waiting_for_key = true;
  f.shed.fetch_add(1, std::memory_order_relaxed);
  log_shed(viewer, "queue_full");
  return true;
}

}  // namespace

Forwarder::Forwarder(nanoseconds rtt) : budget(budget_for(rtt)) {}

nanoseconds Forwarder::budget_for(nanoseconds rtt) {
  // Both branches meet at 750 ms when rtt is 400 ms, so the budget has no jump.
  return rtt <= milliseconds(400) ? rtt + milliseconds(350) : nanoseconds(milliseconds(750));
}

std::uint64_t Forwarder::start(Instant now, std::uint64_t bytes) {
  const std::uint64_t seq = next_seq_.fetch_add(1, std::memory_order_relaxed);
  MutexLock lock(flight_mutex_);
  in_flight_[seq] = {now, bytes};
  return seq;
}

void Forwarder::finish(std::uint64_t seq) {
  MutexLock lock(flight_mutex_);
  in_flight_.erase(seq);
}

std::size_t Forwarder::in_flight() const {
  MutexLock lock(flight_mutex_);
  return in_flight_.size();
}

std::optional<Forwarder::InFlight> Forwarder::oldest() const {
  MutexLock lock(flight_mutex_);
  if (in_flight_.empty()) return std::nullopt;
  // The map is ordered by sequence number, so its first entry is the oldest.
  return in_flight_.begin()->second;
}

nanoseconds Forwarder::lateness(nanoseconds rtt, Instant now) const {
  const auto first = oldest();
  if (!first) return nanoseconds(0);
  // The floor also keeps the divisor above zero before a rate is known. Example: 30,000 bytes at
  // 300,000 bit/s give 1.2 s of transfer time; with 100 ms of rtt the allowance is 1,340 ms, so a
  // packet queued 1,500 ms ago is 160 ms late.
  const double rate = static_cast<double>(std::max(rate_bps.load(std::memory_order_relaxed), kLeastRate));
  const auto transfer = std::chrono::duration<double>(static_cast<double>(first->bytes) * 8 * 1.5 / rate);
  const nanoseconds allowance = rtt + std::chrono::duration_cast<nanoseconds>(transfer) + milliseconds(40);
  const nanoseconds waited = now - first->queued;
  return waited > allowance ? waited - allowance : nanoseconds(0);
}

nanoseconds Forwarder::note_rtt(Instant now, nanoseconds current, nanoseconds lowest) {
  MutexLock lock(rtt_mutex_);
  // The seed is stamped with the present time, so it ages out of the window like a measured
  // sample.
  if (rtt_samples_.empty() && lowest != nanoseconds(0)) rtt_samples_.emplace_back(now, lowest);
  rtt_samples_.emplace_back(now, current);
  while (!rtt_samples_.empty() && now - rtt_samples_.front().first > kRttWindow) rtt_samples_.pop_front();
  nanoseconds least = current;
  for (const auto& [at, rtt] : rtt_samples_) least = std::min(least, rtt);
  return least;
}

Forwarder::Rates Forwarder::take_rates(Instant now, std::uint64_t lost, std::uint64_t sent) {
  constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
  // Taken even on the first call, so bytes delivered before the starting point never inflate the
  // next rate.
  const std::uint64_t bytes = delivered_bytes.exchange(0, std::memory_order_relaxed);
  Rates rates;
  MutexLock lock(report_mutex_);
  if (last_report_) {
    // The 50 ms floor keeps two calls close together from dividing by almost nothing. 62,500 bytes
    // over 0.5 s give 1,000,000 bit/s, or 1,000 kbps.
    const double dt = std::max(std::chrono::duration<double>(now - last_report_->at).count(), 0.05);
    const double bps = static_cast<double>(bytes) * 8 / dt;
    // Saturates; a conversion of a double beyond the range would be undefined.
    const std::uint64_t rate = bps >= 18446744073709551615.0 ? std::numeric_limits<std::uint64_t>::max()
                                                             : static_cast<std::uint64_t>(bps);
    rate_bps.store(rate, std::memory_order_relaxed);
    rates.kbps = static_cast<std::uint32_t>(std::min(rate / 1000, kMax32));
    if (sent > last_report_->sent) {
      // A total that did not grow counts as no loss, since the unsigned subtraction would wrap. 5
      // lost of 200 sent give 25 per mille.
      const std::uint64_t lost_now = lost > last_report_->lost ? lost - last_report_->lost : 0;
      const std::uint64_t sent_now = sent - last_report_->sent;
      // The transport's loss count is per stream, so it may pass the packets
      // sent; the per-mille figure then saturates rather than wraps.
      const std::uint64_t pm = lost_now > kMax32 ? kMax32 : lost_now * 1000 / sent_now;
      rates.loss_pm = static_cast<std::uint32_t>(std::min(pm, kMax32));
    }
  }
  last_report_ = Report{now, lost, sent};
  return rates;
}

Subscription open_subscription(std::shared_ptr<Link> viewer, std::shared_ptr<Clock> clock, bool fair) {
  auto forwarder = std::make_shared<Forwarder>(viewer->stats().rtt);
  auto [sender, receiver] = make_media_queue();
  // The writer holds its own references to the link and the forwarder, so both outlive the
  // subscription for as long as it runs.
  asio::co_spawn(viewer->executor(),
                 write_to_viewer(viewer, std::move(receiver), forwarder, std::move(clock), fair), asio::detached);
  return {std::move(viewer), std::move(sender), std::move(forwarder)};
}

void forward_media(Hub& hub, VoiceNumber sender, std::uint8_t track, bool keyframe, Frame packet) {
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  const auto publisher = state->participants.find(sender);
  if (publisher == state->participants.end()) return;
  Participant& p = publisher->second;
  if (std::none_of(p.tracks.begin(), p.tracks.end(), [&](const records::TrackInfo& t) { return t.id == track; })) {
    return;
  }
  const auto viewers = p.subscribers.find(track);
  if (viewers == p.subscribers.end() || viewers->second.empty()) return;
  bool key_wanted = false;
  for (auto& [viewer, sub] : viewers->second) {
    // Each viewer is offered the packet even once a keyframe is known to be wanted; the publisher
    // is then asked at most once per packet, however many viewers wait.
    key_wanted |= offer(hub.switches, sub, viewer, keyframe, packet, now);
  }
  if (key_wanted) ask_keyframe(p, track, kShedKeyframeInterval, now);
}

}  // namespace qev::hub
