/*
 * Checks the warnings given when the disk refuses a write. storage_cause turns an error code into
 * a cause, or into nothing when the disk isn't to blame; Alarm.count then decides whether a
 * failure gets a line or is held back; report joins this with the file and the member named by
 * ActingFor, and writes to the log. The tests drive the alarm with a clock of their own, so
 * minutes pass without waiting. The last test uses the process-wide alarm and logger and must put
 * both back.
 */
#include "base/write_alarm.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "base/log.hpp"

namespace qev::write_alarm {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

TEST(WriteAlarm, TheDisksFailuresHaveACauseOthersHaveNone) {
  struct Case {
    std::errc errc;
    std::optional<std::string> cause;
  } cases[] = {
      {std::errc::no_space_on_device, "disk full"},
      {std::errc::read_only_file_system, "read-only file system"},
      {std::errc::io_error, "I/O error"},
      {std::errc::file_too_large, "file too large for the file system"},
      {std::errc::no_such_file_or_directory, std::nullopt},
      {std::errc::is_a_directory, std::nullopt},
      {std::errc::permission_denied, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::make_error_code(c.errc).message());
    EXPECT_EQ(storage_cause(std::make_error_code(c.errc)), c.cause);
  }
#ifdef EDQUOT
  // EDQUOT isn't defined on every platform, hence the guard.
  EXPECT_EQ(storage_cause(std::error_code(EDQUOT, std::generic_category())), "disk quota exceeded");
#endif
  // A clear code is no failure and so has no cause.
  EXPECT_EQ(storage_cause(std::error_code()), std::nullopt);
#ifdef _WIN32
  // The system's codes there are Windows' own: 5 is a denied access, not EIO.
  EXPECT_EQ(storage_cause(std::error_code(112, std::system_category())), "disk full");  // ERROR_DISK_FULL
  EXPECT_EQ(storage_cause(std::error_code(5, std::system_category())), std::nullopt);   // ERROR_ACCESS_DENIED
#endif
}

TEST(WriteAlarm, OneLinePerStoreAndCauseAndMinute) {
  Time now{};
  // The alarm reads now by reference, so moving the variable moves its clock.
  Alarm alarm([&] { return now; });
  EXPECT_EQ(alarm.count(Store::database, "disk full"), 1u);
  now += 59s;
  // Held back: an empty result means no line, but the failure is still counted for the next one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(alarm.count(Store::database, "disk full"), std::nullopt);
  // Another cause, or the other store, has lines of its own.
  EXPECT_EQ(alarm.count(Store::database, "I/O error"), 1u);
  EXPECT_EQ(alarm.count(Store::stored_file, "disk full"), 1u);
  now += 1s;
  // A minute after the last line: the three held back and this one.
  EXPECT_EQ(alarm.count(Store::database, "disk full"), 4u);
  EXPECT_EQ(alarm.count(Store::database, "disk full"), std::nullopt);
  now += 1min;
  // The one held back just before the minute passed, and this one.
  EXPECT_EQ(alarm.count(Store::database, "disk full"), 2u);
  // A reset forgets the counts and the last line's time: the next failure is a first one though
  // the clock hasn't moved.
  alarm.reset([&] { return now; });
  EXPECT_EQ(alarm.count(Store::database, "disk full"), 1u);
}

// Keeps the level beside the text, so the test can check that each line is a warning.
struct Captured : log::Sink {
  std::mutex mu;
  std::vector<std::pair<log::Level, std::string>> lines;
  void write(log::Level level, std::string_view line) override {
    std::lock_guard lock(mu);
    lines.emplace_back(level, std::string(line));
  }
};

TEST(WriteAlarm, TheWarningNamesTheCauseTheFileAndTheMember) {
  Time now{};
  // The process-wide alarm now refers to a local variable, so it must be reset before this
  // function returns.
  process_alarm().reset([&] { return now; });
  auto sink = std::make_shared<Captured>();
  log::install(log::Filter::standard(), sink);
  {
    ActingFor ann("ann");
    {
      // Scopes nest: when bob's ends, the member is ann again, not empty.
      ActingFor bob("bob");
      report(Store::stored_file, "disk full", "qev-data/files/ab.part");
    }
    EXPECT_EQ(ActingFor::member(), "ann");
    // Has a line of its own in the same minute, since the earlier failure was for the other store.
    report(Store::database, "disk full", "/srv/qev-data/qev.db");
    report(Store::database, "disk full", "/srv/qev-data/qev.db");  // within the minute
  }
  EXPECT_EQ(ActingFor::member(), "");
  now += 1min;
  // Reports two failures: the one held back above and this one.
  report(Store::database, "disk full", "/srv/qev-data/qev.db");
  log::uninstall();
  // Done before the assertions, because a failing ASSERT returns at once and would leave the alarm
  // with a clock that reads a dead variable.
  process_alarm().reset();

  ASSERT_EQ(sink->lines.size(), 3u);
  for (const auto& [level, line] : sink->lines) EXPECT_EQ(level, log::Level::warn) << line;
  EXPECT_EQ(sink->lines[0].second,
            "qev_server::conn: a stored file can't be written: disk full file=qev-data/files/ab.part member=bob "
            "failures=1");
  EXPECT_EQ(sink->lines[1].second,
            "qev_server::db: the database can't be written: disk full file=/srv/qev-data/qev.db member=ann failures=1");
  // No request was being served: no member.
  EXPECT_EQ(sink->lines[2].second,
            "qev_server::db: the database can't be written: disk full file=/srv/qev-data/qev.db failures=2");
}

}  // namespace
}  // namespace qev::write_alarm
