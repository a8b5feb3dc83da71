// The background tasks start-up owns: the accept loop, which takes every
// incoming QUIC connection, asks the hub whether to admit it and hands it to
// its connection task; the file sweeper, which every ten minutes removes
// stored files nothing uses any more and expired direct-message files; the
// tick task, which drives the casino five times a second; and the memory
// returner, which gives the memory a wave of connections freed back to the
// system once the wave is over.
//
// Every wait goes through the hub's clock, so tests move time by hand, and
// ends at once when the stop token given is stopped (hub/interval.hpp), so
// the end of the server never waits out a pause.
//
// Thread safety: each task runs on its own; they share the hub.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <utility>

#include "base/clock.hpp"
#include "quic/endpoint.hpp"
#include "server/app/task_set.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::server {

inline constexpr std::chrono::milliseconds kTickPeriod{200};
inline constexpr std::chrono::seconds kSweepPause{600};
inline constexpr std::int64_t kOrphanFileAgeMs = 3'600'000;    // one hour
inline constexpr std::int64_t kDmFileAgeMs = 604'800'000;      // seven days

// Calls `step` at once and then every `period`. A step that overruns does
// not shift the schedule: the steps that fell due meanwhile run one after
// the other without waiting, so over time there is one step per period.
// Returns once `stop` is requested.
asio::awaitable<void> every(std::shared_ptr<Clock> clock, std::chrono::milliseconds period,
                            std::function<void()> step, std::stop_token stop);

// Until the endpoint closes: admits, retries or refuses each attempt, and
// starts conn::serve for each admitted one in `tasks` without waiting for
// it, on the connection's own executor, so that the session and its
// connection share one thread.
asio::awaitable<void> accept_loop(std::shared_ptr<hub::Hub> hub, quic::Endpoint endpoint, TaskSet tasks);

// One sweep: files unused for an hour, then direct-message files older than
// seven days (logged as "files: direct-message files expired" with `parts`
// when there were any), each erased from the folder of stored files.
void sweep_files(hub::Hub& hub);

// Sleeps kSweepPause, sweeps, and again, until `stop` is requested.
asio::awaitable<void> file_sweeper(std::shared_ptr<hub::Hub> hub, std::stop_token stop);

// hub::tick every kTickPeriod, catching up after a late tick, until `stop`
// is requested.
asio::awaitable<void> tick_task(std::shared_ptr<hub::Hub> hub, std::stop_token stop);

// How many connection tasks the accept loop has started, and how many of
// them have ended, in all.
std::uint64_t connections_started();
std::uint64_t connections_ended();

// Decides when memory goes back: once connections have started or ended
// and a whole check period has passed without another, so that a wave of
// arrivals or departures that is over is trimmed once rather than on every
// connection.
class WaveEnd {
 public:
  // Called once per check with the connections started and ended so far;
  // true when it is time.
  bool due(std::uint64_t connections);

 private:
  std::uint64_t seen_ = 0;
  bool pending_ = false;
};

inline constexpr std::chrono::seconds kMemoryCheck{2};

// Whether the allocator holds enough memory that no allocation uses, and
// that is still in RAM, to give back again. It cannot be read directly; it
// is what came since the last return: the growth of resident memory (what
// a wave of arrivals touched and freed once its handshakes and logins were
// done) and the drop in allocated bytes (what a wave of departures freed,
// which stays resident). Watching the growth alone missed departures: a
// return after many members arrived left the mark above everything their
// leaving freed, and none of it went back.
// Each return costs the next burst of work the faults that bring those
// pages back: a return after every login or two of a trickle gives back
// little and takes that cost each time, while a wave's worth of memory is
// well past the mark. The mark is also how far a server whose members come
// and go may stay above where its last return left it.
class Returnable {
 public:
  static constexpr std::size_t kWorthReturning = 1024 * 1024;
  // `resident`, `allocated`: bytes in RAM and allocated now, each 0 when
  // unknown; without the resident size, always true.
  bool enough(std::size_t resident, std::size_t allocated) const {
    if (resident == 0) return true;
    const auto signed_size = [](std::size_t n) { return static_cast<std::int64_t>(n); };
    const std::int64_t grown = signed_size(resident) - signed_size(resident_);
    const std::int64_t freed = allocated && allocated_ ? signed_size(allocated_) - signed_size(allocated) : 0;
    return grown + freed >= signed_size(kWorthReturning);
  }
  // Memory was just given back; what is left.
  void returned(std::size_t resident, std::size_t allocated) {
    resident_ = resident;
    allocated_ = allocated;
  }

 private:
  std::size_t resident_ = 0;
  std::size_t allocated_ = 0;
};

// What the memory returner reads and does.
struct MemoryOps {
  std::function<std::size_t()> resident;   // bytes in RAM now, 0 when unknown
  std::function<std::size_t()> allocated;  // bytes allocated now, 0 when unknown
  std::function<bool()> give_back;         // false where the allocator cannot be asked
};
// The process's own: platform/allocator.hpp.
MemoryOps platform_memory();

// The memory returner's checks: memory goes back when WaveEnd says so and
// enough is Returnable since it last went back. The memory is read again
// once it went back: the next wave is measured from what was left, not from
// what there was before.
class MemoryReturner {
 public:
  explicit MemoryReturner(MemoryOps ops) : ops_(std::move(ops)) {}
  // One check, `connections` started and ended so far. True when it gave
  // memory back.
  bool check(std::uint64_t connections);

 private:
  MemoryOps ops_;
  WaveEnd wave_;
  Returnable returnable_;
};

// A MemoryReturner of platform_memory() checks every kMemoryCheck, until
// `stop` is requested.
asio::awaitable<void> memory_returner(std::shared_ptr<hub::Hub> hub, std::stop_token stop);

}  // namespace qev::server
