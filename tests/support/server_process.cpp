/*
 * Runs the child from launch to exit status on top of the start, pump, reap and kill that each
 * system supplies. The constructor launches it, wait_for_output() and wait() pump its pipes into
 * out_ and err_, and reap() yields the status that wait() keeps for later calls. A process that
 * ended without a word and by a status not its own is launched again, with restarted_ as the guard
 * against a third try. keep_reading() moves the pumping to another thread, which wait() joins
 * before touching the buffers.
 */
#include "server_process.hpp"

#include "time_scale.hpp"

#include <algorithm>
#include <iostream>

namespace qev::test {

// The last colon of the line starts the port, so colons within an address do no harm: "[::1]:4433"
// gives 4433. The line must be in `out`; stoi throws when no number follows the colon.
std::uint16_t banner_port(const std::string& out) {
  const auto at = out.find("is running on UDP ");
  const auto line_end = out.find('\n', at);
  const auto colon = out.rfind(':', line_end);
  return static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1, line_end - colon - 1)));
}

namespace {

// The last line of `text` that holds more than blanks, quoted, or "nothing".
std::string last_line(const std::string& text) {
  // For "a\nb \n", `end` is the index of b and `begin` the line break before it, which gives "b"
  // in quotes.
  std::size_t end = text.find_last_not_of(" \t\n");
  if (end == std::string::npos) return "nothing";
  const std::size_t begin = text.rfind('\n', end);
  return "\"" + text.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1)) +
         "\"";
}

}  // namespace

void ServerProcess::say(const std::string& line) { std::cerr << "[ server launcher ] " << line << std::endl; }

ServerProcess::ServerProcess(const Launch& launch) : launch_(launch) {
  if (start()) return;
  say("the server could not be started (" + start_error_ + "); starting it again");
  restarted_ = true;
  if (start()) return;
  say("the server could not be started (" + start_error_ + ")");
  reaped_ = true;  // a process that has already ended with -1
}

// Needs reap() to have run, for foreign_end_ and end_text_. A single byte of output proves that
// the program did run, and so rules out a second start.
bool ServerProcess::started_again() {
  if (restarted_ || signalled_ || !foreign_end_ || !out_.empty() || !err_.empty()) return false;
  say("the server never started (it ended with " + end_text_ + " and wrote nothing); starting it again");
  restarted_ = true;
  close_outputs();
  // Left set, it would make wait() return the first process's status and the destructor leave the
  // new process running.
  reaped_ = false;
  if (start()) return true;
  say("the server could not be started (" + start_error_ + ")");
  return false;
}

ServerProcess::~ServerProcess() {
  if (!reaped_ && process_ != -1) {
    kill();
    (void)reap();
  }
  // The dead process's pipes are at their end: the reader is finishing.
  if (reader_.valid()) reader_.wait();
  // Comes after the reader's end, since its pump() uses these same handles.
  close_outputs();
}

bool ServerProcess::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + scaled(limit);
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) {
      say("no \"" + std::string(text.substr(0, text.find('\n'))) + "\" on standard output within " +
          std::to_string(scaled(limit).count()) + " ms");
      return false;
    }
    if (!pump(until)) {
      if (out_.find(text) != std::string::npos) return true;
      // After any output the end is no failed start; the process is left for wait() to reap.
      if (reaped_ || !out_.empty() || !err_.empty()) return false;
      // Both outputs ended with nothing on them: the process is ending.
      status_ = reap();
      reaped_ = true;
      // A second process gets only what is left of the first one's deadline, whereas wait() grants
      // it the whole limit again.
      if (!started_again()) return false;
    }
  }
  return true;
}

void ServerProcess::keep_reading() {
  if (reader_.valid()) return;
  reader_ = std::async(std::launch::async, [this] {
    // The hour bounds one pump() only; a quiet server just leads to another round.
    while (pump(std::chrono::steady_clock::now() + std::chrono::hours(1))) {
    }
  });
}

int ServerProcess::wait(std::chrono::milliseconds limit) {
  if (reaped_) return status_;
  const auto until = std::chrono::steady_clock::now() + scaled(limit);
  bool timed_out = false;
  const auto out_of_time = [&] {
    timed_out = true;
    // Also sets signalled_, so a server killed for being late is not started again.
    kill();
  };
  if (reader_.valid()) {
    // Killing the process ends its outputs, and so the reader.
    if (reader_.wait_until(until) != std::future_status::ready) out_of_time();
    // Joined before the loop below, as two threads must not pump into the same strings.
    reader_.get();
  }
  while (pump(until)) {
    if (std::chrono::steady_clock::now() >= until) {
      out_of_time();
      break;
    }
  }
  status_ = reap();
  reaped_ = true;
  // Where it stood tells a stop that never arrived from one that hung.
  if (timed_out)
    say("the server did not end within " + std::to_string(scaled(limit).count()) +
        " ms: killed; the last it wrote was " + last_line(out_) + " on standard output, " + last_line(err_) +
        " on standard error");
  // Recurses once at most, because restarted_ is set by then.
  if (started_again()) return wait(limit);
  if (foreign_end_ && !signalled_) say("the server ended with " + end_text_);
  return status_;
}

Outcome run_to_end(const Launch& launch, std::chrono::milliseconds limit) {
  ServerProcess process(launch);
  Outcome outcome;
  outcome.status = process.wait(limit);
  outcome.out = process.out();
  outcome.err = process.err();
  return outcome;
}

// The key must open the line and be followed directly by "=", so "PORT" does not match "PORT2=1".
// The first match wins, and "A=b=c" gives "b=c" for "A".
std::string line_value(std::string_view text, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    at = end + 1;
  }
  return {};
}

}  // namespace qev::test
