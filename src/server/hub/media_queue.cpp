/*
 * Moves packets between two ends that share one mutex-guarded core, which lives until the last end
 * lets go of it. A receiver that finds nothing leaves its bell in the core under the same lock
 * that saw the queue empty, so no offer can slip in between unnoticed. The next offer, or the
 * sender's close, takes that bell out and rings it after releasing the lock.
 */
#include "server/hub/media_queue.hpp"

#include <deque>

#include "base/mutex.hpp"
#include "server/hub/doorbell.hpp"

namespace qev::hub {
namespace detail {

struct MediaQueueCore {
  Mutex mutex{LockRank::media_queue};
  std::deque<MediaEntry> entries QEV_GUARDED_BY(mutex);
  bool sender_gone QEV_GUARDED_BY(mutex) = false;
  bool receiver_gone QEV_GUARDED_BY(mutex) = false;
  std::shared_ptr<Doorbell> waiting QEV_GUARDED_BY(mutex);  // the receiver's bell while it waits
};

}  // namespace detail

std::pair<MediaSender, MediaReceiver> make_media_queue() {
  auto core = std::make_shared<detail::MediaQueueCore>();
  return {MediaSender(core), MediaReceiver(core)};
}

MediaSender& MediaSender::operator=(MediaSender&& other) noexcept {
  if (this != &other) {
    close();
    core_ = std::move(other.core_);
  }
  return *this;
}

MediaSender::~MediaSender() { close(); }

void MediaSender::close() {
  // A moved-from or already closed sender holds no core, so closing it again does nothing.
  if (!core_) return;
  std::shared_ptr<detail::Doorbell> bell;
  {
    MutexLock lock(core_->mutex);
    core_->sender_gone = true;
    bell = std::move(core_->waiting);
  }
  if (bell) bell->ring();
  core_.reset();
}

bool MediaSender::offer(MediaEntry entry) {
  if (!core_) return false;
  std::shared_ptr<detail::Doorbell> bell;
  {
    MutexLock lock(core_->mutex);
    if (core_->receiver_gone || core_->entries.size() >= kMediaQueueLength) return false;
    core_->entries.push_back(std::move(entry));
    bell = std::move(core_->waiting);
  }
  if (bell) bell->ring();
  return true;
}

MediaReceiver& MediaReceiver::operator=(MediaReceiver&& other) noexcept {
  if (this != &other) {
    close();
    core_ = std::move(other.core_);
  }
  return *this;
}

MediaReceiver::~MediaReceiver() { close(); }

void MediaReceiver::close() {
  if (!core_) return;
  MutexLock lock(core_->mutex);
  core_->receiver_gone = true;
  core_->entries.clear();
  // core_ itself stays set, because `lock` still holds the mutex inside it; the destructor or move
  // assignment lets it go.
  core_->waiting.reset();
}

MediaReceiver::Take MediaReceiver::take(MediaEntry& out, const std::shared_ptr<detail::Doorbell>& bell) {
  if (!core_) return Take::closed;
  MutexLock lock(core_->mutex);
  if (!core_->entries.empty()) {
    out = std::move(core_->entries.front());
    core_->entries.pop_front();
    return Take::entry;
  }
  // Checked only after the entries, so packets queued before the sender closed are still handed
  // out.
  if (core_->sender_gone) return Take::closed;
  core_->waiting = bell;
  return Take::empty;
}

}  // namespace qev::hub
