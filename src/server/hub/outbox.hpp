// Outbox: the sending end of one session's control-stream queue, and
// send_frame and send_reply, the one way any frame reaches a client.
//
// The queue is unbounded so that queueing never waits (senders hold the hub
// state lock while they queue); what bounds it is a counter of the bytes
// queued or being written, kept per session in one atomic: a session whose
// count would pass 16 MiB has stopped reading and is disconnected. The
// connection layer's writer holds the receiving end (outbox_reader.hpp),
// writes the frames in order and takes each one's length off the count once
// it is written.
//
// Presence frames may wait: a `member_upserted` that says a member came,
// went, went idle or turned on do-not-disturb is queued with Pace::presence
// and leaves at most kPresenceWindow later, or at once when a frame that
// must go now is queued behind it (which takes everything before it along,
// in order). The window is timed on the hub's one Clock (base/clock.hpp),
// by the senders and the writer alike. Every frame that reaches a session in that window shares its
// packets: at a thousand members online a login would otherwise cost a
// thousand packets and their acknowledgements, and a thousand members
// coming back together a million.
//
// Copies of an Outbox share the queue, the counter and the connection.
//
// Thread safety: an Outbox may be copied, kept and used from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "server/hub/frame.hpp"

namespace qev {
class Clock;
}

namespace qev::hub {

class Link;

// The longest frame sent: a 1 MiB body and its 4-byte length (0x100004).
inline constexpr std::size_t kMaxFrame = 1'048'580;
// The most bytes one session may have queued and not yet written.
inline constexpr std::uint64_t kMaxQueuedBytes = 16'777'216;
// How a session that stopped reading is closed.
inline constexpr std::uint64_t kTooFarBehindCode = 5;
inline constexpr std::string_view kTooFarBehindReason = "too far behind";

// How soon a queued frame leaves.
enum class Pace : std::uint8_t {
  now,       // as soon as the writer can write it
  presence,  // within kPresenceWindow, with whatever else comes meanwhile
};
// The longest a presence frame waits for others. Presence shown this much
// later is not seen by anyone, and it covers the logins of a crowd coming
// back at once (hundreds a second), so that each recipient gets many of
// them per packet: with a thousand members coming back, 20 ms leaves about
// a tenth more packets per presence frame, 100 ms a twentieth fewer for twice
// the wait. A login alone still costs a packet per recipient.
inline constexpr std::chrono::milliseconds kPresenceWindow{50};
// Presence frames waiting this many bytes go at once: they fill packets
// already, and waiting longer only holds them back.
inline constexpr std::size_t kPresenceBatchBytes = 16 * 1024;

namespace detail {
struct OutboxCore;
struct OutboxSenders;
}  // namespace detail

class OutboxReader;

class Outbox {
 public:
  // An Outbox with no queue: every send to it fails.
  Outbox() = default;

  // A new queue for the connection `link`, with its byte count at 0: the
  // Outbox and the queue's receiving end. Its presence window is timed on
  // `clock` (not null). Defined in outbox_reader.hpp's source; include that
  // header to call it.
  static std::pair<Outbox, OutboxReader> create(std::shared_ptr<Link> link, std::shared_ptr<Clock> clock);

  explicit operator bool() const { return senders_ != nullptr; }

  // The session's connection; null for an Outbox with no queue.
  const std::shared_ptr<Link>& link() const;
  // Bytes queued or being written and not yet written.
  std::uint64_t queued_bytes() const;
  // True when both send to one queue.
  bool same_queue(const Outbox& other) const { return senders_ == other.senders_; }

  // Keeps the front of the queue for a frame still to come: frames queued
  // from now on wait behind it, unseen by the writer, until release(). A
  // login holds its queue while it builds `ready`, so that whatever is
  // fanned out to the session meanwhile reaches the client after it.
  void hold() const;
  // Puts `first` in front of the frames that waited (through send_frame's
  // checks and count) and lets the writer have them all. True when `first`
  // was queued; the hold ends either way.
  bool release(Frame first) const;

  // From here on only replies reach the session (send_reply): a removed
  // member's session stays open a moment for its notice and for the
  // answers to what it asked, and hears nothing more of the community.
  void seal() const;

 private:
  friend bool send_frame(const Outbox& outbox, Frame frame, Pace pace);
  friend bool send_reply(const Outbox& outbox, Frame frame);
  explicit Outbox(std::shared_ptr<detail::OutboxSenders> senders);

  // Shared by every copy; when the last copy goes, the reader learns that
  // no more frames will come.
  std::shared_ptr<detail::OutboxSenders> senders_;
  // The queue itself, which `senders_` keeps alive: reached in one step on
  // the send path.
  detail::OutboxCore* core_ = nullptr;
};

// Queues `frame` to the session of `outbox`; true when it was queued.
// - A frame longer than kMaxFrame is dropped with the warning "not sending a
//   control frame that's too big for clients" (target "qev_server::hub",
//   field len); the session stays connected.
// - A frame that would bring the queued bytes above kMaxQueuedBytes is
//   dropped, the count stays as it was, and the connection is closed with
//   kTooFarBehindCode "too far behind".
// - When the receiving end is gone the frame is dropped silently; its bytes
//   stay counted, which harms nothing since nobody reads that queue again.
// `pace` says how soon the writer must have it (Pace above).
// A sealed outbox takes nothing (false). Never waits.
bool send_frame(const Outbox& outbox, Frame frame, Pace pace = Pace::now);

// Queues the answer to one of the session's own requests, as send_frame
// does now, sealed or not.
bool send_reply(const Outbox& outbox, Frame frame);

}  // namespace qev::hub
