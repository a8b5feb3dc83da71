/*
 * Maps an error code to a short cause text, tallies failures under that text and the kind of
 * store, and logs a warning when a line is due. The text from storage_cause() is what report()
 * takes; report() asks the process-wide alarm whether to write and adds the member from a
 * thread-local that ActingFor scopes set and restore.
 */
#include "base/write_alarm.hpp"

#include <cerrno>

#include "base/log.hpp"

namespace qev::write_alarm {
namespace {

thread_local std::string_view t_member;

}  // namespace

std::optional<std::string> storage_cause(const std::error_code& ec) {
#ifdef _WIN32
  // The system's codes there are Windows' own, not errno values (EIO is 5,
  // which Windows uses for a denied access).
  if (ec.category() == std::system_category()) {
    switch (ec.value()) {
      case 39:    // ERROR_HANDLE_DISK_FULL
      case 112:   // ERROR_DISK_FULL
        return "disk full";
      case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
        return "disk quota exceeded";
      case 19:    // ERROR_WRITE_PROTECT
        return "read-only file system";
      case 23:    // ERROR_CRC
      case 1117:  // ERROR_IO_DEVICE
        return "I/O error";
      case 223:   // ERROR_FILE_TOO_LARGE
        return "file too large for the file system";
      default: return std::nullopt;
    }
  }
#endif
  // The same number can mean something else in another category, so a code from one is not
  // compared with errno values.
  if (ec.category() != std::generic_category() && ec.category() != std::system_category()) return std::nullopt;
  switch (ec.value()) {
    case ENOSPC: return "disk full";
#ifdef EDQUOT
    case EDQUOT: return "disk quota exceeded";
#endif
    case EROFS: return "read-only file system";
    case EIO: return "I/O error";
    case EFBIG: return "file too large for the file system";
    default: return std::nullopt;
  }
}

ActingFor::ActingFor(std::string_view member) : previous_(std::exchange(t_member, member)) {}
ActingFor::~ActingFor() { t_member = previous_; }
std::string_view ActingFor::member() { return t_member; }

std::optional<std::uint64_t> Alarm::count(Store store, std::string_view cause) {
  MutexLock lock(mu_);
  const auto now = clock_();
  auto key = std::pair(store, std::string(cause));
  auto it = tallies_.find(key);
  if (it == tallies_.end()) {
    // The tally starts at zero because the returned 1 already accounts for this failure.
    tallies_.emplace(std::move(key), Tally{now, 0});
    return 1;
  }
  Tally& t = it->second;
  ++t.since;
  // With a line at 0 s, failures at 20 s and 40 s only raise the count to 2; one at 60 s makes it
  // 3, which is returned, and the count restarts at 0.
  if (now - t.last_line < kQuiet) return std::nullopt;
  const std::uint64_t failures = std::exchange(t.since, 0);
  t.last_line = now;
  return failures;
}

void Alarm::reset(Clock clock) {
  MutexLock lock(mu_);
  clock_ = std::move(clock);
  tallies_.clear();
}

Alarm& process_alarm() {
  static Alarm alarm;
  return alarm;
}

void report(Store store, std::string_view cause, std::string_view file) {
  // count() has released its mutex by the time it returns, so the log is written without it held.
  const std::optional<std::uint64_t> failures = process_alarm().count(store, cause);
  if (!failures) return;
  const bool database = store == Store::database;
  const std::string_view target = database ? "qev_server::db" : "qev_server::conn";
  const std::string message =
      std::string(database ? "the database can't be written: " : "a stored file can't be written: ") +
      std::string(cause);
  const std::string_view member = ActingFor::member();
  if (member.empty()) {
    log::warn(target, message, {{"file", file}, {"failures", *failures}});
  } else {
    log::warn(target, message, {{"file", file}, {"member", member}, {"failures", *failures}});
  }
}

}  // namespace qev::write_alarm
