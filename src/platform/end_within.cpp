/*
 * A watching thread waits on a condition variable for the destructor's flag; if the limit passes
 * first, that thread ends the whole process itself.
 */
#include "platform/end_within.hpp"

#include <cstdlib>

#include "platform/console.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qev::platform {
namespace {

[[noreturn]] void end_now(int status) {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
  // The stuck threads may hold what exit()'s clean-up would wait for.
  _exit(status);
}

}  // namespace

EndWithin::EndWithin(std::chrono::milliseconds limit, int status, std::string last_words)
    : watch_([this, limit, status, words = std::move(last_words)] {
        std::unique_lock lock(mutex_);
        if (done_changed_.wait_for(lock, limit, [this] { return done_; })) return;
        // The mutex is still held here, so a destructor that comes late blocks instead of letting
        // the process go on.
        if (!words.empty()) write_text(stderr, words);
        end_now(status);
      }) {}

EndWithin::~EndWithin() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_changed_.notify_one();
  watch_.join();
}

}  // namespace qev::platform
