// The shared insides of an Outbox and its reader. Internal to the hub.
//
// Thread safety: `queued` is atomic; everything else is guarded by `mutex`.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "server/hub/doorbell.hpp"
#include "server/hub/frame.hpp"
#include "server/hub/outbox.hpp"

namespace qev::hub {
class Link;
}  // namespace qev::hub

namespace qev::hub::detail {

struct OutboxCore {
  using TimePoint = Instant;

  OutboxCore(std::shared_ptr<Link> l, std::shared_ptr<Clock> c) : link(std::move(l)), clock(std::move(c)) {}

  // Queues a frame and wakes the reader when it has to know: a frame that
  // must go now, the first presence frame (for the reader to set its
  // timer), or presence frames of kPresenceBatchBytes. False when the reader
  // is gone.
  bool push(Frame frame, Pace pace);
  // Frames queued from now on wait, unseen by the reader, until release().
  void hold();
  // Ends a hold, first putting `first` (unless empty) in front of what
  // waited, and wakes the reader. False when the reader is gone.
  bool release(Frame first);
  // The last Outbox copy went: wakes the reader to finish.
  void close_senders();
  // Moves every queued frame, oldest first, to the end of `out`; gives how
  // many. REQUIRES: mutex held.
  std::size_t move_frames(std::vector<Frame>& out) QEV_REQUIRES(mutex);
  // When the queued frames must leave: at once (the smallest time point)
  // unless they are all presence frames, which wait until the oldest of
  // them is kPresenceWindow old. REQUIRES: mutex held, frames queued.
  TimePoint due() const QEV_REQUIRES(mutex);

  const std::shared_ptr<Link> link;
  // The hub's clock: the presence window opens at its now().
  const std::shared_ptr<Clock> clock;
  std::atomic<std::uint64_t> queued{0};
  // Only replies from here on (Outbox::seal).
  std::atomic<bool> sealed{false};

  Mutex mutex{LockRank::outbox};
  // Oldest first. A vector keeps its room between the reader's takes, so a
  // session's steady state queues without allocating; push_front is
  // release()'s alone, once per hold, in front of the few frames it held.
  std::vector<Frame> frames QEV_GUARDED_BY(mutex);
  bool reader_gone QEV_GUARDED_BY(mutex) = false;
  bool senders_gone QEV_GUARDED_BY(mutex) = false;
  bool held QEV_GUARDED_BY(mutex) = false;  // the reader sees no frame
  // Since the reader's last take: whether a frame that must go now came,
  // and the presence frames' bytes and the moment the first of them came.
  bool urgent QEV_GUARDED_BY(mutex) = false;
  std::size_t presence_bytes QEV_GUARDED_BY(mutex) = 0;
  TimePoint presence_since QEV_GUARDED_BY(mutex);
  // Set while the reader waits; the sender that takes it rings it, so each
  // wait is woken at most once.
  std::shared_ptr<Doorbell> waiting QEV_GUARDED_BY(mutex);
};

// Shared by every copy of one Outbox.
struct OutboxSenders {
  explicit OutboxSenders(std::shared_ptr<OutboxCore> c) : core(std::move(c)) {}
  OutboxSenders(const OutboxSenders&) = delete;
  OutboxSenders& operator=(const OutboxSenders&) = delete;
  ~OutboxSenders() { core->close_senders(); }
  const std::shared_ptr<OutboxCore> core;
};

}  // namespace qev::hub::detail
