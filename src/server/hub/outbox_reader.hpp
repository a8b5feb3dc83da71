// OutboxReader: the receiving end of a session's control-stream queue,
// held by the session's writer task. It takes the frames in the order they
// were queued and gives back each one's bytes once it is written.
//
// Dropping the reader closes the queue: frames queued later are dropped.
//
// Waiting for frames is outbox_wait.hpp's, so that code which only takes
// frames does not need the coroutine machinery.
//
// Thread safety: one task uses a reader at a time; the senders may be on
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/hub/outbox.hpp"

namespace qev::hub {

namespace detail {
class ChannelBell;
class Doorbell;
class ReaderWait;
}  // namespace detail

class OutboxReader {
 public:
  OutboxReader(OutboxReader&&) noexcept;
  OutboxReader& operator=(OutboxReader&&) noexcept;
  ~OutboxReader();

  // Moves every frame queued so far, oldest first, to the end of `out`;
  // gives how many.
  std::size_t take(std::vector<Frame>& out);

  // What take_or_wait found.
  enum class Took : std::uint8_t {
    frames,  // frames were moved to `out`
    waiting,  // none yet: `bell` rings (once) when some are queued
    ended,   // none, and every Outbox copy is gone
  };
  // take() for a writer that waits without a coroutine: when nothing is
  // queued, keeps `bell` to ring once the next frame comes (or the last
  // sender goes).
  Took take_or_wait(std::vector<Frame>& out, const std::shared_ptr<detail::Doorbell>& bell);

  // Takes a written frame's length off the queued-byte count.
  void written(std::size_t bytes);

 private:
  friend class Outbox;
  friend class detail::ReaderWait;
  explicit OutboxReader(std::shared_ptr<detail::OutboxCore> core);
  void close();

  std::shared_ptr<detail::OutboxCore> core_;
  std::shared_ptr<detail::ChannelBell> bell_;  // made by the first wait
};

}  // namespace qev::hub
