#include "platform/thread_name.hpp"

#if defined(__linux__)
#include <pthread.h>

#include <cstring>
#endif

namespace qev::platform {

#if defined(__linux__)

bool name_this_thread(const char* name) {
  // Linux refuses a name of more than 15 bytes outright: cut it.
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  return pthread_setname_np(pthread_self(), cut) == 0;
}

std::string this_thread_name() {
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return name;
}

#else

// ---- Windows: a thread's description needs Windows 10's own call, which
// the tools we read threads with here do not show anyway.

bool name_this_thread(const char*) { return false; }

std::string this_thread_name() { return {}; }

#endif

}  // namespace qev::platform
