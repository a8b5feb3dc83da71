// The media queue of one subscription: a bounded first-in-first-out queue of
// video packets between the forwarding path, which offers each packet
// without waiting, and the viewer's writer task, which takes them one by
// one. It holds kMediaQueueLength packets; an offer to a full queue, or to
// one whose writer is gone, is refused, and the forwarding path sheds the
// packet. Packets are shared bytes: a packet for many viewers is one buffer.
//
// Dropping the sending end closes the queue: the writer still takes what is
// queued and then learns that nothing more will come. Dropping the
// receiving end refuses every later offer.
//
// Thread safety: each end belongs to one owner at a time; the two ends may
// be used from different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "server/hub/frame.hpp"

namespace qev::hub {

inline constexpr std::size_t kMediaQueueLength = 32;

// One queued packet and its sequence number in the viewer's forwarder.
struct MediaEntry {
  std::uint64_t seq = 0;
  Frame packet;
};

namespace detail {
struct MediaQueueCore;
class Doorbell;
}  // namespace detail

class MediaSender {
 public:
  MediaSender() = default;
  MediaSender(MediaSender&&) noexcept = default;
  MediaSender& operator=(MediaSender&& other) noexcept;
  ~MediaSender();

  // Queues the entry unless the queue is full or its receiver is gone; true
  // when queued. Never waits.
  bool offer(MediaEntry entry);

 private:
  friend std::pair<MediaSender, class MediaReceiver> make_media_queue();
  explicit MediaSender(std::shared_ptr<detail::MediaQueueCore> core) : core_(std::move(core)) {}
  void close();
  std::shared_ptr<detail::MediaQueueCore> core_;
};

class MediaReceiver {
 public:
  MediaReceiver() = default;
  MediaReceiver(MediaReceiver&&) noexcept = default;
  MediaReceiver& operator=(MediaReceiver&& other) noexcept;
  ~MediaReceiver();

  enum class Take : std::uint8_t {
    entry,   // `out` holds the oldest queued entry
    empty,   // nothing queued: `bell` rings once something is, or the queue closes
    closed,  // nothing queued and the sender is gone: nothing more will come
  };
  // Takes the oldest entry, or leaves `bell` to be rung when there is one.
  Take take(MediaEntry& out, const std::shared_ptr<detail::Doorbell>& bell);

 private:
  friend std::pair<MediaSender, MediaReceiver> make_media_queue();
  explicit MediaReceiver(std::shared_ptr<detail::MediaQueueCore> core) : core_(std::move(core)) {}
  void close();
  std::shared_ptr<detail::MediaQueueCore> core_;
};

// A new empty queue: its sending and receiving ends.
std::pair<MediaSender, MediaReceiver> make_media_queue();

}  // namespace qev::hub
