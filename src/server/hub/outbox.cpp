#include "server/hub/outbox.hpp"

#include "base/log.hpp"
#include "server/hub/link.hpp"
#include "server/hub/outbox_core.hpp"
#include "server/hub/work_order.hpp"
#include "server/log_targets.hpp"

#include <iterator>

namespace qev::hub {
namespace detail {

bool OutboxCore::push(Frame frame, Pace pace) {
  std::shared_ptr<Doorbell> bell;
  {
    MutexLock lock(mutex);
    if (reader_gone) return false;
    bool wake = true;
    if (pace == Pace::presence) {
      const bool first = presence_bytes == 0;
      if (first) presence_since = clock->now();
      presence_bytes += frame_size(frame);
      // A reader that waits for the window, or for a frame queued before
      // this one, has nothing new to do.
      wake = !urgent && (first || presence_bytes >= kPresenceBatchBytes);
    } else {
      urgent = true;
    }
    frames.push_back(std::move(frame));
    if (!held && wake) bell = std::move(waiting);
  }
  if (bell) bell->ring();
  return true;
}

void OutboxCore::hold() {
  MutexLock lock(mutex);
  held = true;
}

bool OutboxCore::release(Frame first) {
  std::shared_ptr<Doorbell> bell;
  {
    MutexLock lock(mutex);
    held = false;
    if (reader_gone) return false;
    if (first) {
      frames.insert(frames.begin(), std::move(first));
      urgent = true;
    }
    if (!frames.empty()) bell = std::move(waiting);
  }
  if (bell) bell->ring();
  return true;
}

std::size_t OutboxCore::move_frames(std::vector<Frame>& out) {
  // Room a burst grew past this goes back, as a deque's would.
  constexpr std::size_t kKeep = 256;
  const std::size_t n = frames.size();
  if (out.empty()) {
    out.swap(frames);  // the reader's emptied room comes back here
  } else {
    out.insert(out.end(), std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
  }
  frames.clear();
  if (frames.capacity() > kKeep) frames = {};
  urgent = false;
  presence_bytes = 0;
  return n;
}

OutboxCore::TimePoint OutboxCore::due() const {
  if (urgent || senders_gone || presence_bytes >= kPresenceBatchBytes) return TimePoint::min();
  return presence_since + kPresenceWindow;
}

void OutboxCore::close_senders() {
  std::shared_ptr<Doorbell> bell;
  {
    MutexLock lock(mutex);
    senders_gone = true;
    bell = std::move(waiting);
  }
  if (bell) bell->ring();
}

}  // namespace detail

Outbox::Outbox(std::shared_ptr<detail::OutboxSenders> senders)
    : senders_(std::move(senders)), core_(senders_->core.get()) {}

const std::shared_ptr<Link>& Outbox::link() const {
  static const std::shared_ptr<Link> none;
  return core_ ? core_->link : none;
}

std::uint64_t Outbox::queued_bytes() const { return core_ ? core_->queued.load(std::memory_order_relaxed) : 0; }

namespace {

// send_frame's two checks, the count taken when they pass: whether `frame`
// may be queued.
bool admit(detail::OutboxCore* core, const Frame& frame) {
  const std::size_t n = frame_size(frame);
  if (n > kMaxFrame) {
    log::warn(kTarget, "not sending a control frame that's too big for clients", {{"len", n}});
    return false;
  }
  if (!core) return false;
  const std::uint64_t before = core->queued.fetch_add(n, std::memory_order_relaxed);
  if (before + n > kMaxQueuedBytes) {
    core->queued.fetch_sub(n, std::memory_order_relaxed);
    log::debug(kTarget, "disconnecting a client that stopped reading");
    if (core->link) core->link->close(kTooFarBehindCode, kTooFarBehindReason);
    return false;
  }
  return true;
}

}  // namespace

void Outbox::hold() const {
  if (core_) core_->hold();
}

bool Outbox::release(Frame first) const {
  if (!core_) return false;
  const bool admitted = first && admit(core_, first);
  const bool released = core_->release(admitted ? std::move(first) : Frame());
  return admitted && released;
}

void Outbox::seal() const {
  if (core_) core_->sealed.store(true, std::memory_order_relaxed);
}

namespace {

bool queue(detail::OutboxCore* core, Frame frame, Pace pace) {
  if (!admit(core, frame)) return false;
  if (!core->push(std::move(frame), pace)) return false;
  // Counted here, where every frame to a session passes, so that whether
  // a batch of them is member-facing work is one rule for every sender.
  frame_queued();
  return true;
}

}  // namespace

bool send_frame(const Outbox& outbox, Frame frame, Pace pace) {
  // Relaxed: the seal is set under the hub state lock, and the fan-outs
  // that must not pass it queue under that lock too.
  if (outbox.core_ && outbox.core_->sealed.load(std::memory_order_relaxed)) return false;
  return queue(outbox.core_, std::move(frame), pace);
}

bool send_reply(const Outbox& outbox, Frame frame) { return queue(outbox.core_, std::move(frame), Pace::now); }

}  // namespace qev::hub
