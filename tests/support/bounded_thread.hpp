// A test body on a thread of its own, with a bound on how long it may take:
// a body that has not ended by then is a fault, which ends the test program
// with a failure rather than hang it. The body uses the caller's frame, so
// it cannot be left running and the test go on.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace qev::test {

inline void on_own_thread(const std::function<void()>& body, std::chrono::seconds bound, const char* what) {
  std::promise<void> ended;
  auto done = ended.get_future();
  std::thread thread([&] {
    body();
    ended.set_value();
  });
  if (done.wait_for(bound) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what, static_cast<long long>(bound.count()));
    std::fflush(stderr);
    std::abort();
  }
  thread.join();
}

}  // namespace qev::test
