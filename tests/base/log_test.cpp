/*
 * Checks which lines a filter lets through and how the written lines look. The logger is one per
 * process: install sets the filter and the output, and the free functions such as info and write
 * go to whatever is installed. Most tests that write install a Captured sink through the fixture
 * and read its lines back; the console test captures stdout instead. Filter parsing and
 * client_text are also tested directly, with no logger installed.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "support/env.hpp"

namespace qev::log {
namespace {

// Copies each line, since the sink keeps it after the view passed to write is gone.
struct Captured : Sink {
  std::mutex mu;
  std::vector<std::pair<Level, std::string>> lines;
  void write(Level level, std::string_view line) override {
    std::lock_guard lock(mu);
    lines.emplace_back(level, std::string(line));
  }
};

class LogTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too, so no test leaves its sink installed for the next one.
  void TearDown() override { uninstall(); }
  std::shared_ptr<Captured> capture(std::string_view filter) {
    auto sink = std::make_shared<Captured>();
    // The parse result is opened unchecked, so the filter text must be valid.
    install(*Filter::parse(filter), sink);
    return sink;
  }
};

TEST_F(LogTest, FilterPicksTheMostSpecificTarget) {
  // A target matches an entry by whole "::" parts. "qev_server::dbx" is not under "qev_server::db"
  // and falls back to qev_server=info, which refuses debug; "qev_serverx" matches neither and gets
  // the bare warn.
  const Filter f = *Filter::parse("warn,qev_server=info,qev_server::db=debug");
  struct Case {
    std::string_view target;
    Level level;
    bool written;
  } cases[] = {
      {"qev_server", Level::info, true},        {"qev_server", Level::debug, false},
      {"qev_server::hub", Level::info, true},   {"qev_server::db", Level::debug, true},
      {"qev_server::dbx", Level::debug, false}, {"qev_serverx", Level::info, false},
      {"qev_media", Level::info, false},        {"qev_media", Level::warn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + std::string(level_name(c.level)));
    EXPECT_EQ(f.enabled(c.target, c.level), c.written);
  }
}

TEST_F(LogTest, StandardFilter) {
  const Filter f = Filter::standard();
  EXPECT_TRUE(f.enabled("qev_server::conn", Level::info));
  EXPECT_FALSE(f.enabled("qev_server::conn", Level::debug));
  EXPECT_FALSE(f.enabled("qev_media", Level::info));
  EXPECT_TRUE(f.enabled("qev_media", Level::warn));
}

TEST_F(LogTest, InvalidFiltersAreRefused) {
  // An empty entry spoils the whole filter, also between commas or after the last one.
  for (std::string_view bad : {"", "loud", "qev_server=loud", "=info", "info,,warn", "info,"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Filter::parse(bad));
  }
}

TEST_F(LogTest, EnvironmentFilterFallsBackWhenUnsetInvalidOrNotUtf8) {
  struct Case {
    const char* value;  // null: unset
    // Debug tells the two outcomes apart: the standard filter refuses it for qev_server, so true
    // means that the variable's value was used.
    bool debug_written;
  } cases[] = {{nullptr, false}, {"debug", true}, {"loud", false}, {"debug,x\xff=info", false},
               {"qev_server=debug", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) test::set_env("QEV_LOG", c.value);
    else test::unset_env("QEV_LOG");
    EXPECT_EQ(filter_from_environment().enabled("qev_server", Level::debug), c.debug_written);
  }
  test::unset_env("QEV_LOG");
}

TEST_F(LogTest, NothingIsWrittenBeforeInstall) {
  EXPECT_FALSE(enabled("qev_server", Level::error));
  info("qev_server", "lost");  // must not crash
}

TEST_F(LogTest, LinesCarryTargetMessageAndFields) {
  auto sink = capture("qev_server=info,warn");
  info("qev_server::hub", "member joined", {{"id", "abc"}, {"n", 3}, {"len", 5u}, {"ok", true}});
  debug("qev_server::hub", "dropped by the filter");
  // Read without the mutex: the lines were written on this thread.
  ASSERT_EQ(sink->lines.size(), 1u);
  EXPECT_EQ(sink->lines[0].first, Level::info);
  EXPECT_EQ(sink->lines[0].second, "qev_server::hub: member joined id=abc n=3 len=5 ok=true");
}

TEST_F(LogTest, ConsoleLinesPutEveryLevelInFiveColumns) {
  ::testing::internal::CaptureStdout();
  install(*Filter::parse("trace"), /*colour=*/false);
  const Level levels[] = {Level::trace, Level::debug, Level::info, Level::warn, Level::error};
  for (const Level level : levels) write("t", level, "m");
  // Uninstalled before the capture ends, so the logger no longer writes to stdout when the text is
  // taken.
  uninstall();
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string_view want[] = {"trace", "debug", " info", " warn", "error"};
  std::size_t start = 0;
  for (const std::string_view level : want) {
    SCOPED_TRACE(level);
    const std::size_t end = out.find('\n', start);
    ASSERT_NE(end, std::string::npos) << out;
    const std::string line = out.substr(start, end - start);
    start = end + 1;
    // "2024-05-01T12:00:00.123456Z  info t: m"
    ASSERT_EQ(line.size(), 27u + 1 + 5 + 5) << line;
    // The time fills columns 0 to 26 and a space column 27, so the level starts at 28. The length
    // check above keeps these indexes in range.
    EXPECT_EQ(line[26], 'Z') << line;
    EXPECT_EQ(line.substr(28), std::string(level) + " t: m");
  }
}

TEST_F(LogTest, ClientTextCannotForgeALine) {
  // The backslash is doubled as well; otherwise a client's typed "\n" would look the same as an
  // escaped line break.
  EXPECT_EQ(client_text("a\nb\r\tc\\d\x1b[31m\x7f"), "a\\nb\\r\\tc\\\\d\\u{1b}[31m\\u{7f}");
  // Unicode's own line breaks are escaped too, as some viewers would split the line at them.
  EXPECT_EQ(client_text("x\u2028y\u2029z\u0085"), "x\\u{2028}y\\u{2029}z\\u{85}");
  // Other text passes unchanged, even a lone 0xff byte, which isn't valid UTF-8.
  EXPECT_EQ(client_text("caf\u00e9 \xff"), "caf\u00e9 \xff");
  auto sink = capture("info");
  // The caller passes the raw value: fields are escaped on their way into the line.
  warn("t", "bad name", {{"name", "x\nERROR forged"}});
  ASSERT_EQ(sink->lines.size(), 1u);
  EXPECT_EQ(sink->lines[0].second, "t: bad name name=x\\nERROR forged");
}

TEST_F(LogTest, EventFormatsTheMessage) {
  auto sink = capture("info");
  // Below the installed level, so only the next event reaches the sink.
  event("t", Level::debug, {}, "dropped {}", 1);
  event("t", Level::info, {{"k", 1}}, "count {}", 7);
  ASSERT_EQ(sink->lines.size(), 1u);
  EXPECT_EQ(sink->lines[0].second, "t: count 7 k=1");
}

}  // namespace
}  // namespace qev::log
