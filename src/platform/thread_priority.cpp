#include "platform/thread_priority.hpp"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qev::platform {

#if defined(_WIN32)

bool lower_thread_priority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0; }

#elif defined(__linux__)

// On Linux a nice value belongs to a thread, named by its thread id.
bool lower_thread_priority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return false;
  return ::setpriority(PRIO_PROCESS, tid, now + kBackgroundNice) == 0;
}

#else

bool lower_thread_priority() { return false; }

#endif

}  // namespace qev::platform
