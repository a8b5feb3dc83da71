// Captures the log's lines in the database tests that check what is logged.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"

namespace qev::db::testing {

// Captures the log's lines while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    log::install(*log::Filter::parse("trace"), sink_);
  }
  ~LogCapture() { log::uninstall(); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mu);
    return sink_->lines;
  }
  bool contains(std::string_view part) const {
    for (const std::string& line : lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

 private:
  struct Sink : log::Sink {
    mutable std::mutex mu;
    std::vector<std::string> lines;
    void write(log::Level, std::string_view line) override {
      std::lock_guard lock(mu);
      lines.emplace_back(line);
    }
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace qev::db::testing
