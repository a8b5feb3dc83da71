/*
 * Drains one session's frame queue for its writer, either from a coroutine or with a bell and a
 * time the caller supplies. Each wait checks the queue and leaves its bell under one lock, so a
 * frame queued just after the check still finds a bell to ring. Taking frames does not lower the
 * queued-byte count; the writer does that through written().
 */
#include "server/hub/outbox_reader.hpp"

#include <asio/this_coro.hpp>

#include "server/hub/channel_bell.hpp"
#include "server/hub/doorbell.hpp"
#include "server/hub/outbox_core.hpp"
#include "server/hub/outbox_wait.hpp"

namespace qev::hub {
namespace detail {

// The one function that reaches into a reader to wait.
class ReaderWait {
 public:
  static asio::awaitable<bool> wait(OutboxReader& reader) {
    if (!reader.bell_) reader.bell_ = std::make_shared<ChannelBell>(co_await asio::this_coro::executor);
    OutboxCore& core = *reader.core_;
    // A ring only means that something changed, so the queue is checked again after each one.
    for (;;) {
      {
        MutexLock lock(core.mutex);
        // A hold nobody is left to end ends with the senders.
        if (!core.frames.empty() && (!core.held || core.senders_gone)) co_return true;
        // Tested after the frames, so what was queued before the last sender went is still
        // delivered.
        if (core.senders_gone) co_return false;
        core.waiting = reader.bell_;
      }
      co_await reader.bell_->wait();
    }
  }
};

}  // namespace detail

asio::awaitable<bool> wait_for_frames(OutboxReader& reader) { return detail::ReaderWait::wait(reader); }

std::pair<Outbox, OutboxReader> Outbox::create(std::shared_ptr<Link> link, std::shared_ptr<Clock> clock) {
  auto core = std::make_shared<detail::OutboxCore>(std::move(link), std::move(clock));
  // The Outbox reaches the core through OutboxSenders and the reader holds it directly, so the
  // core outlives the last sender and can report the end.
  return {Outbox(std::make_shared<detail::OutboxSenders>(core)), OutboxReader(core)};
}

OutboxReader::OutboxReader(std::shared_ptr<detail::OutboxCore> core) : core_(std::move(core)) {}
OutboxReader::OutboxReader(OutboxReader&&) noexcept = default;

OutboxReader& OutboxReader::operator=(OutboxReader&& other) noexcept {
  if (this != &other) {
    // Closes the old queue first, or its senders would go on filling one that nobody reads.
    close();
    core_ = std::move(other.core_);
    bell_ = std::move(other.bell_);
  }
  return *this;
}

OutboxReader::~OutboxReader() { close(); }

void OutboxReader::close() {
  // A moved-from reader has no core and nothing to close.
  if (!core_) return;
  MutexLock lock(core_->mutex);
  core_->reader_gone = true;
  core_->frames.clear();
  core_->waiting.reset();
}

std::size_t OutboxReader::take(std::vector<Frame>& out) {
  MutexLock lock(core_->mutex);
  if (core_->held && !core_->senders_gone) return 0;
  return core_->move_frames(out);
}

OutboxReader::Taken OutboxReader::take_or_wait(std::vector<Frame>& out, const std::shared_ptr<detail::Doorbell>& bell,
                                               TimePoint now) {
  MutexLock lock(core_->mutex);
  // A hold nobody is left to end ends with the senders.
  const bool held = core_->held && !core_->senders_gone;
  if (!core_->frames.empty() && !held) {
    // With a 50 ms window, a lone presence frame queued at 1000 ms is due at 1050: asked at 1020,
    // this answers later. An urgent frame makes due the smallest time point, which passes at once.
    const TimePoint due = core_->due();
    if (due <= now) {
      core_->move_frames(out);
      return {Took::frames};
    }
    core_->waiting = bell;
    return {Took::later, due};
  }
  if (core_->senders_gone && core_->frames.empty()) return {Took::ended};
  // Frames under a hold also end up here, and release() rings this bell.
  core_->waiting = bell;
  return {Took::waiting};
}

Clock& OutboxReader::clock() const { return *core_->clock; }

void OutboxReader::written(std::size_t bytes) {
  // Must be the length that was counted at queueing: taking off more would wrap the unsigned count
  // and make later frames look over the limit.
  core_->queued.fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace qev::hub
