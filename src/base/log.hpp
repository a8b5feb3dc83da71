// The server's log: one line per event on standard output with the time,
// the level, the target (a module path such as "qev_server::db" or
// "qev_media"), the message and its fields as key=value pairs.
//
// Which events are written is decided by a filter of comma-separated
// directives, each "target=level" or a bare "level" for every other target:
// "qev_server=info,warn" writes info and above for "qev_server" and every
// target under it ("qev_server::hub"), and warnings and above elsewhere. The
// most specific matching target wins.
//
// Until install() runs nothing is written (the one-shot subcommands never
// install a log). Every function is safe to call from any thread.
//
// Texts that come from clients go through `client_text` (or a field), which
// escapes control characters so that nobody can forge a log line.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace qev::log {

enum class Level : std::uint8_t { trace, debug, info, warn, error, off };

std::string_view level_name(Level level);
// The level as the console writes it: the name right-aligned in five
// characters (" info", " warn"), so that every line's target starts in the
// same column.
std::string_view console_level_name(Level level);

class Filter {
 public:
  // Parses a filter text; nothing when the text is not a valid filter (an
  // unknown level, an empty target, an empty directive between commas).
  static std::optional<Filter> parse(std::string_view text);
  // The filter that applies when none is given: "qev_server=info,warn".
  static Filter standard();

  bool enabled(std::string_view target, Level level) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;  // most specific first
};

// The name of the environment variable whose text replaces the standard
// filter.
inline constexpr std::string_view kFilterVariable = "QEV_LOG";

// The filter from kFilterVariable when it is set and parses, else standard().
Filter filter_from_environment();

// Where lines go. The default sink writes to standard output, coloured when
// `colour` is set; tests install a capturing sink.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(Level level, std::string_view line) = 0;
};

// Writes one formatted line, its line break included, in one call.
using LineWriter = void (*)(std::string_view line);

// Installs the process-wide log. May be called again (tests do) to replace
// the filter and sink. With a `writer`, the standard sink hands it its lines
// (uncoloured) instead of writing them to standard output itself.
void install(Filter filter, bool colour, LineWriter writer = nullptr);
void install(Filter filter, std::shared_ptr<Sink> sink);
// Removes the log; nothing is written afterwards.
void uninstall();

bool enabled(std::string_view target, Level level);

// One key=value pair of an event. Texts are escaped as client_text() does
// when the line is written; nothing is formatted for an event the filter
// drops.
struct Field {
  using Value = std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool>;
  std::string_view key;
  Value value;

  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(std::string_view(v)) {}
  Field(std::string_view k, const std::string& v) : key(k), value(std::string_view(v)) {}
  Field(std::string_view k, bool v) : key(k), value(v) {}
  template <class T>
    requires std::is_integral_v<T> && std::is_signed_v<T>
  Field(std::string_view k, T v) : key(k), value(static_cast<std::int64_t>(v)) {}
  template <class T>
    requires std::is_integral_v<T> && std::is_unsigned_v<T> && (!std::is_same_v<T, bool>)
  Field(std::string_view k, T v) : key(k), value(static_cast<std::uint64_t>(v)) {}
  Field(std::string_view k, double v) : key(k), value(v) {}
};

// Writes one event when the filter lets it through. `message` is written as
// given: callers put client texts through client_text().
void write(std::string_view target, Level level, std::string_view message,
           std::initializer_list<Field> fields = {});

// `text` with control characters (and DEL, and the Unicode line and
// paragraph separators) written as escapes: "\n", "\r", "\t", "\\", and
// "\u{..}" for the others. Invalid UTF-8 is kept byte for byte.
std::string client_text(std::string_view text);

// Formats only when the event will be written.
template <class... Args>
void event(std::string_view target, Level level, std::initializer_list<Field> fields,
           fmt::format_string<Args...> format, Args&&... args) {
  if (!enabled(target, level)) return;
  write(target, level, fmt::format(format, std::forward<Args>(args)...), fields);
}

inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  if (enabled(target, Level::debug)) write(target, Level::debug, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  if (enabled(target, Level::info)) write(target, Level::info, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  if (enabled(target, Level::warn)) write(target, Level::warn, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  if (enabled(target, Level::error)) write(target, Level::error, message, fields);
}

}  // namespace qev::log
