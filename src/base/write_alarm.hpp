// The alarm for storage that cannot be written: when the database or a
// stored file fails to be written because of the disk (full, over quota,
// read-only, failing), the person running the server has to hear of it, in
// the log, naming the cause, the file and the member whose request failed,
// while the member only gets what the protocol says. A full disk fails
// every write, so the warning is written once per cause and minute, not
// once per attempt; each line counts the failures since the previous one.
//
// The member is the one whose request the calling thread is serving, as
// named by an ActingFor scope (none outside such a scope).
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/mutex.hpp"

namespace qev::write_alarm {

// What cannot be written.
enum class Store : std::uint8_t { database, stored_file };

// The cause of a failed write in a few words when it is the storage's
// doing: "disk full" (ENOSPC), "disk quota exceeded", "read-only file
// system", "I/O error"; none for anything else (a missing folder, a bad
// name), which is not the disk's fault.
std::optional<std::string> storage_cause(const std::error_code& ec);

// Names the member whose request the calling thread serves while it lives.
// Scopes nest; `member` must outlive the scope.
class ActingFor {
 public:
  explicit ActingFor(std::string_view member);
  ~ActingFor();
  ActingFor(const ActingFor&) = delete;
  ActingFor& operator=(const ActingFor&) = delete;

  // The member of the innermost scope on this thread, or empty.
  static std::string_view member();

 private:
  std::string_view previous_;
};

// Decides which failures are written: the first of a (store, cause) pair,
// then the first one at least a minute after the last line of that pair.
class Alarm {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kQuiet{1};

  explicit Alarm(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Counts one failure; gives the number of failures since the last line
  // (this one included) when a line is due now, else none.
  std::optional<std::uint64_t> count(Store store, std::string_view cause);

  // Forgets every count and takes `clock` (tests start from a clean slate).
  void reset(Clock clock = std::chrono::steady_clock::now);

 private:
  struct Tally {
    std::chrono::steady_clock::time_point last_line{};
    std::uint64_t since = 0;  // failures not yet in a line
  };
  Mutex mu_{LockRank::write_alarm};
  Clock clock_ QEV_GUARDED_BY(mu_);
  std::map<std::pair<Store, std::string>, Tally> tallies_ QEV_GUARDED_BY(mu_);
};

// The process's alarm, used by report().
Alarm& process_alarm();

// Reports a failed write of `file` for `cause` (a storage_cause text): a
// warning when the alarm lets it through, target "qev_server::db" for the
// database and "qev_server::conn" for stored files, with the fields file,
// member (when there is one) and failures:
//   "the database can't be written: {cause}"
//   "a stored file can't be written: {cause}"
void report(Store store, std::string_view cause, std::string_view file);

}  // namespace qev::write_alarm
