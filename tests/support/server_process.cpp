#include "server_process.hpp"

#include <algorithm>

namespace qev::test {

std::uint16_t banner_port(const std::string& out) {
  const auto at = out.find("is running on UDP ");
  const auto line_end = out.find('\n', at);
  const auto colon = out.rfind(':', line_end);
  return static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1, line_end - colon - 1)));
}

ServerProcess::~ServerProcess() {
  if (!reaped_ && process_ != -1) {
    kill();
    (void)reap();
  }
  // The dead process's pipes are at their end: the reader is finishing.
  if (reader_.valid()) reader_.wait();
  close_outputs();
}

bool ServerProcess::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (out_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (!pump(until)) return out_.find(text) != std::string::npos;
  }
  return true;
}

void ServerProcess::keep_reading() {
  if (reader_.valid()) return;
  reader_ = std::async(std::launch::async, [this] {
    while (pump(std::chrono::steady_clock::now() + std::chrono::hours(1))) {
    }
  });
}

int ServerProcess::wait(std::chrono::milliseconds limit) {
  if (reaped_) return status_;
  const auto until = std::chrono::steady_clock::now() + limit;
  if (reader_.valid()) {
    // Killing the process ends its outputs, and so the reader.
    if (reader_.wait_until(until) != std::future_status::ready) kill();
    reader_.get();
  }
  while (pump(until)) {
    if (std::chrono::steady_clock::now() >= until) {
      kill();
      break;
    }
  }
  status_ = reap();
  reaped_ = true;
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
