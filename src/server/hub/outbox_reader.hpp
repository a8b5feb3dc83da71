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

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/clock.hpp"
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

  using TimePoint = Instant;

  // The clock the queue's presence window is timed on (Outbox::create).
  Clock& clock() const;

  // Moves every frame queued so far, oldest first, to the end of `out`;
  // gives how many. Presence frames too, whatever their window says.
  std::size_t take(std::vector<Frame>& out);

  // What take_or_wait found.
  enum class Took : std::uint8_t {
    frames,  // frames were moved to `out`
    waiting,  // none yet: `bell` rings (once) when some are queued
    later,   // only presence frames, due at `due`: take again then, or
             // when `bell` rings (a frame that must go now came)
    ended,   // none, and every Outbox copy is gone
  };
  struct Taken {
    Took took;
    TimePoint due{};  // for Took::later
  };
  // take() for a writer that waits without a coroutine, at `now`: when
  // nothing is due, keeps `bell` to ring once the queue has something new
  // for it (a frame, or the last sender gone). Presence frames are due when
  // the oldest of them is kPresenceWindow old, or at once with a frame that
  // must go now queued behind them or kPresenceBatchBytes of them; all that
  // is queued goes together.
  Taken take_or_wait(std::vector<Frame>& out, const std::shared_ptr<detail::Doorbell>& bell, TimePoint now);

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
