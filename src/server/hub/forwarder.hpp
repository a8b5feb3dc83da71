// Media forwarding: every video packet (camera or screen) that a publisher
// sends reaches each viewer of its track on a fresh unidirectional stream of
// the viewer's connection, one packet per stream, older packets first. Each
// viewer has its own Forwarder, a bounded queue and a writer task, so the
// forwarding path never waits on a slow viewer: it judges per viewer whether
// a packet is still worth sending. A viewer that falls behind (its oldest
// unacknowledged packet is late, its queue is full, or an acknowledgement
// did not come in time) gets nothing but the next keyframe, and the
// publisher is asked for one.
//
// Log events (target "qev_media", debug, field "ev" naming them):
// "congested" (unacked, late_ms) when a viewer falls behind, "shed" (viewer,
// why: queue_full, behind or first_key), "fwd_ack" (idx, bytes, ms, ok) per
// packet.
//
// Thread safety: a Forwarder is shared by its subscription (under the hub
// state lock), its writer task and its acknowledgement waits, which never
// take the hub state lock. Its in-flight list, round-trip samples and last
// report each have their own lock, taken after the hub state lock; the rest
// are atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "server/hub/frame.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/subscription.hpp"

namespace qev::hub {

class Hub;

// How long a forwarded packet may wait for the viewer's acknowledgement.
inline constexpr std::chrono::milliseconds kAckLimit{2000};
// How often the publisher is asked for a keyframe while a viewer waits.
inline constexpr std::chrono::milliseconds kShedKeyframeInterval{1500};
// The delivered rate assumed at least when judging lateness, bits per second.
inline constexpr std::uint64_t kLeastRate = 300'000;
// A viewer is late once its lateness passes max(2 x rtt, this).
inline constexpr std::chrono::milliseconds kLateFloor{700};
// How long round-trip samples count for the queueing estimate.
inline constexpr std::chrono::seconds kRttWindow{12};

class Forwarder {
 public:
  // A forwarder for a viewer whose round-trip time is `rtt` now.
  explicit Forwarder(std::chrono::nanoseconds rtt);

  // The budget of a viewer with round-trip time `rtt`: rtt + 350 ms up to
  // 400 ms of rtt, else 750 ms.
  static std::chrono::nanoseconds budget_for(std::chrono::nanoseconds rtt);
  // How long a packet may stay unacknowledged under the "shed" switch.
  const std::chrono::nanoseconds budget;

  // A packet queued for the viewer and not yet acknowledged.
  struct InFlight {
    Instant queued{};
    std::uint64_t bytes = 0;
  };
  // Takes the next sequence number (1 first) and records a packet of
  // `bytes` queued at `now` under it.
  std::uint64_t start(Instant now, std::uint64_t bytes);
  // The packet is no longer in flight (sent and answered, or dropped).
  void finish(std::uint64_t seq);
  std::size_t in_flight() const;
  // The packet in flight with the lowest sequence number.
  std::optional<InFlight> oldest() const;

  // How far the oldest packet in flight is past its allowance at `now`:
  // rtt + size x 8 x 1.5 / rate + 40 ms, the rate being the last delivered
  // rate but at least kLeastRate. 0 with nothing in flight or nothing late.
  std::chrono::nanoseconds lateness(std::chrono::nanoseconds rtt, Instant now) const;

  // Adds a round-trip sample (and, before the first one, the transport's
  // lowest when it knows one) and gives the lowest of the last kRttWindow.
  std::chrono::nanoseconds note_rtt(Instant now, std::chrono::nanoseconds current,
                                    std::chrono::nanoseconds lowest);

  struct Rates {
    std::uint32_t kbps = 0;
    std::uint32_t loss_pm = 0;
  };
  // The delivered rate and the loss since the last call, from the
  // transport's totals of lost and sent packets; takes the delivered bytes.
  // The first call only sets the starting point and gives zeros.
  Rates take_rates(Instant now, std::uint64_t lost, std::uint64_t sent);

  // Bytes of packets the viewer acknowledged since the last rates.
  std::atomic<std::uint64_t> delivered_bytes{0};
  // The delivered rate of the last feedback sample, bits per second.
  std::atomic<std::uint64_t> rate_bps{0};
  // Packets shed for this viewer since the last feedback sample.
  std::atomic<std::uint32_t> shed{0};
  // Nothing but a keyframe goes to the viewer.
  std::atomic<bool> waiting_for_key{true};
  // The viewer fell behind (late, queue full, or an acknowledgement timed out).
  std::atomic<bool> behind{false};

 private:
  struct Report {
    Instant at{};
    std::uint64_t lost = 0;
    std::uint64_t sent = 0;
  };

  std::atomic<std::uint64_t> next_seq_{1};
  mutable Mutex flight_mutex_{LockRank::media_in_flight};  // the first lock
  std::map<std::uint64_t, InFlight> in_flight_ QEV_GUARDED_BY(flight_mutex_);
  Mutex rtt_mutex_{LockRank::media_rtt};  // the second lock
  std::deque<std::pair<Instant, std::chrono::nanoseconds>> rtt_samples_ QEV_GUARDED_BY(rtt_mutex_);
  Mutex report_mutex_{LockRank::media_report};  // the third lock
  std::optional<Report> last_report_ QEV_GUARDED_BY(report_mutex_);
};

// A new subscription of the viewer whose connection is `viewer`: a
// forwarder from its round-trip time now, a queue, and the viewer's writer
// task started on the connection's executor (it takes no hub lock, so this
// may be called with the hub state lock held).
Subscription open_subscription(std::shared_ptr<Link> viewer, std::shared_ptr<Clock> clock, bool fair);

// Passes one video packet of the publisher `sender` (its number already
// stamped in) on to the viewers of its track `track`, each as its state
// allows, and asks the publisher for a keyframe (at most every
// kShedKeyframeInterval) when a viewer waits for one. An unknown publisher
// or track, or a track without viewers, drops the packet. Never waits.
void forward_media(Hub& hub, VoiceNumber sender, std::uint8_t track, bool keyframe, Frame packet);

}  // namespace qev::hub
