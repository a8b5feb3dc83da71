// A bound on how long the end of the server may take once its work is
// done: the process ends anyway when the bound passes.
//
// The bound starts once the server has ended: it has stored all it keeps,
// closed its database and released its data folder. What is left only lets
// threads go, and it once waited for ever: under Wine, after Ctrl+C in a
// terminal, the end of a thread pool joined the thread that served its
// timers and that join never returned. A user who stops the server must see
// it end, whatever the thread library does then.
//
// Thread safety: one object, made and destroyed on one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qev::platform {

// How long the end of a stopped server may take: the runtime waits a fifth
// of a second for pool jobs, then for its threads, well within this on any
// machine.
inline constexpr std::chrono::milliseconds kEndLimit{1'000};

class EndWithin {
 public:
  // If this object still lives `limit` from now, `last_words` (when not
  // empty) is written to standard error and the process ends with
  // `status`, no clean-up run: what still runs is what would have kept it.
  EndWithin(std::chrono::milliseconds limit, int status, std::string last_words = {});
  // In time: the bound is off, and the process goes on.
  ~EndWithin();

  EndWithin(const EndWithin&) = delete;
  EndWithin& operator=(const EndWithin&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watch_;
};

}  // namespace qev::platform
