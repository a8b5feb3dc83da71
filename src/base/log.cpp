/*
 * Filters log lines, builds their text and hands them to a sink. write() loads the shared State
 * once, asks its Filter about the target and level, joins target, message and fields into one line
 * and passes that to the State's Sink. install() replaces filter and sink together as one constant
 * State, so a thread that is writing sees the old pair or the new one, not a mix. Before an
 * install and after uninstall() lines are dropped. The console sink leaves the time, level and
 * line end to spdlog.
 */
#include "base/log.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace qev::log {
namespace {

// Indexed by the value of Level, and parse_level() casts an index back to a Level, so the order
// must be that of the enum.
constexpr std::array<std::string_view, 6> kLevelNames{"trace", "debug", "info",
                                                      "warn",  "error", "off"};

std::optional<Level> parse_level(std::string_view text) {
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (text.size() != kLevelNames[i].size()) continue;
    // Setting bit 0x20 turns an ASCII capital into its small letter ('W' 0x57 becomes 'w' 0x77),
    // so "Warn" and "WARN" both match.
    bool same = std::equal(text.begin(), text.end(), kLevelNames[i].begin(),
                           [](char a, char b) { return (a | 0x20) == b; });
    if (same) return static_cast<Level>(i);
  }
  // The long form is taken only in all capitals or all small letters; "Warning" is refused.
  if (text == "WARNING" || text == "warning") return Level::warn;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// "qev_server" covers "qev_server" and "qev_server::db", not "qev_serverx".
bool covers(std::string_view prefix, std::string_view target) {
  // A directive without a target has an empty prefix and so covers every target.
  if (prefix.empty()) return true;
  if (target.size() < prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: break;
  }
  return spdlog::level::off;
}

// Level has nothing above error, so critical is folded into it.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace: return Level::trace;
    case spdlog::level::debug: return Level::debug;
    case spdlog::level::info: return Level::info;
    case spdlog::level::warn: return Level::warn;
    case spdlog::level::err:
    case spdlog::level::critical: return Level::error;
    default: return Level::off;
  }
}

// The level as console_level_name() writes it; spdlog's own names differ in
// width ("warning").
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    const std::string_view name = console_level_name(from_spdlog(msg.level));
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog clones a formatter together with its custom flags. This flag holds no state, so a new
  // one serves as the copy.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// spdlog's formatted lines handed to a writer.
class WriterSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit WriterSink(LineWriter writer) : writer_(writer) {}

 private:
  // base_sink calls this with its mutex held, so calls to the writer through one sink do not
  // overlap. The view points into a local buffer and is valid only until the writer returns.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    writer_(std::string_view(line.data(), line.size()));
  }
  void flush_() override {}

  LineWriter writer_;
};

// Standard output through spdlog, for its colouring of the level, or the
// same lines through a writer.
class ConsoleSink final : public Sink {
 public:
  // With a writer, `colour` has no effect. Without one, true still means colour only where spdlog
  // finds a terminal that supports it.
  ConsoleSink(bool colour, LineWriter writer) {
    spdlog::sink_ptr sink;
    if (writer)
      sink = std::make_shared<WriterSink>(writer);
    else
      sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(colour ? spdlog::color_mode::automatic
                                                                          : spdlog::color_mode::never);
    logger_ = std::make_shared<spdlog::logger>("qev", std::move(sink));
    // A writer's line ends in "\n" alone, which a Windows C runtime still
    // writes as "\r\n" to a pipe or file.
    auto formatter = writer ? std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n")
                            : std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // The flag must be added before set_pattern(), which compiles the pattern with the flags known
    // by then. `%*` is LevelFlag, and `%^` and `%$` limit the colour to it.
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %v");
    logger_->set_formatter(std::move(formatter));
    // The Filter has already decided by the time a line gets here, so the logger lets every level
    // through and flushes after each line.
    logger_->set_level(spdlog::level::trace);
    logger_->flush_on(spdlog::level::trace);
  }
  void write(Level level, std::string_view line) override {
    // The line is passed as an argument, not as the format, so braces in it are printed as they
    // are.
    logger_->log(to_spdlog(level), "{}", line);
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

struct State {
  Filter filter;
  std::shared_ptr<Sink> sink;
};

// Null means that nothing is installed. A loaded pointer keeps its State and sink alive until that
// write ends, even if another thread replaces them meanwhile.
std::atomic<std::shared_ptr<const State>> g_state;

void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
      continue;
    }
    // U+0085, U+2028 and U+2029 end a line for some readers.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      out += "\\u{85}";
      // Skips the second byte of the pair; the loop's own step passes the first.
      ++i;
      continue;
    }
    if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u{2028}" : "\\u{2029}";
      i += 2;
      continue;
    }
    out += static_cast<char>(c);
  }
}

// Well-formed UTF-8: no stray continuation bytes, overlong forms,
// surrogates or values past U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    // n is the number of continuation bytes. Leads 0xc0 and 0xc1 are left out because they could
    // only begin overlong forms, so two-byte sequences need no range check later.
    if (c >= 0xc2 && c <= 0xdf) { n = 1; cp = c & 0x1f; }
    else if (c >= 0xe0 && c <= 0xef) { n = 2; cp = c & 0x0f; }
    else if (c >= 0xf0 && c <= 0xf4) { n = 3; cp = c & 0x07; }
    else return false;
    // The lead and its n continuation bytes must all be there: 0xe2 with a single byte after it
    // leaves 2 bytes for n = 2 and is refused.
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = cp << 6 | (cc & 0x3f);
    }
    // Bytes e0 80 80 decode to 0, which is overlong in three bytes, and ed a0 80 decode to 0xd800,
    // a surrogate; both are refused.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
        (n == 3 && (cp < 0x10000 || cp > 0x10ffff)))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::string_view level_name(Level level) { return kLevelNames[static_cast<std::size_t>(level)]; }

// Each name is padded to five characters, so the text after the level lines up.
std::string_view console_level_name(Level level) {
  static constexpr std::array<std::string_view, 6> kPadded{"trace", "debug", " info", " warn", "error", "  off"};
  return kPadded[static_cast<std::size_t>(level)];
}

// Reads comma-separated parts, each either a level or target=level. One bad part refuses the whole
// text, and so does an empty one, as in "warn," or an empty text.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        trim(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (part.empty()) return std::nullopt;
    // Only the first '=' splits; a second one ends up in the level text, which then fails to
    // parse.
    const std::size_t eq = part.find('=');
    Directive d;
    if (eq == std::string_view::npos) {
      auto level = parse_level(part);
      if (!level) return std::nullopt;
      d.level = *level;
    } else {
      const std::string_view target = trim(part.substr(0, eq));
      auto level = parse_level(trim(part.substr(eq + 1)));
      if (target.empty() || !level) return std::nullopt;
      d.target = std::string(target);
      d.level = *level;
    }
    f.directives_.push_back(std::move(d));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Longest target first, so the first directive that covers a target is the
  // most specific; among equal targets the later one wins.
  std::stable_sort(f.directives_.rbegin(), f.directives_.rend(),
                   [](const Directive& a, const Directive& b) {
                     return a.target.size() < b.target.size();
                   });
  return f;
}

// The result is dereferenced unchecked, so this text must always parse. It lets "qev_server::db"
// through from info up and other targets from warn up.
Filter Filter::standard() { return *parse("qev_server=info,warn"); }

// The first directive that covers the target decides alone, even when a shorter one further on
// would let the line through. With no covering directive the answer is no.
bool Filter::enabled(std::string_view target, Level level) const {
  // As the highest value, off would pass every threshold below if it were not refused here.
  if (level == Level::off) return false;
  for (const Directive& d : directives_)
    if (covers(d.target, target)) return level >= d.level;
  return false;
}

Filter filter_from_environment() {
  // getenv needs a NUL-terminated name, hence the std::string. A value that does not parse falls
  // back to the standard filter without a message.
  const char* text = std::getenv(std::string(kFilterVariable).c_str());
  // A value that is not valid UTF-8 counts as unset.
  if (text != nullptr && valid_utf8(text))
    if (auto f = Filter::parse(text)) return *f;
  return Filter::standard();
}

void install(Filter filter, bool colour, LineWriter writer) {
  install(std::move(filter), std::make_shared<ConsoleSink>(colour, writer));
}

void install(Filter filter, std::shared_ptr<Sink> sink) {
  g_state.store(std::make_shared<const State>(State{std::move(filter), std::move(sink)}));
}

void uninstall() { g_state.store(nullptr); }

bool enabled(std::string_view target, Level level) {
  auto state = g_state.load();
  return state && state->filter.enabled(target, level);
}

// Gives the escaping that write() applies to text fields, for text placed in a message, which
// write() adds as it stands.
std::string client_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

void write(std::string_view target, Level level, std::string_view message,
           std::initializer_list<Field> fields) {
  // Loaded once, so the filter that admits the line and the sink that takes it belong to the same
  // install.
  auto state = g_state.load();
  if (!state || !state->filter.enabled(target, level)) return;
  std::string line;
  // An estimate with 16 bytes per field and 2 for the ": "; a longer line just grows the string.
  line.reserve(target.size() + message.size() + 16 * fields.size() + 2);
  line += target;
  line += ": ";
  line += message;
  for (const Field& f : fields) {
    line += ' ';
    line += f.key;
    line += '=';
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // Only text values are escaped; the other types go through fmt. A message "joined" with
          // a field id of 7 for "qev_server" gives "qev_server: joined id=7".
          if constexpr (std::is_same_v<V, std::string_view>) {
            append_escaped(line, v);
          } else {
            fmt::format_to(std::back_inserter(line), "{}", v);
          }
        },
        f.value);
  }
  state->sink->write(level, line);
}

}  // namespace qev::log
