// A thread's name, as the system shows it to tools (top -H, a profiler,
// /proc/<pid>/task/<tid>/comm), so that the server's threads can be told
// apart by their work. A thread starts with its starter's name, so a
// thread that starts others names itself first or last, as it wants them
// named. Linux only: elsewhere nothing is named, and nothing depends on a
// name.
//
// Thread safety: each call names or reads the calling thread only.
#pragma once

#include <string>

namespace qev::platform {

// Names the calling thread `name`, of which Linux keeps the first 15
// bytes. False where the system refused it or names no thread.
bool name_this_thread(const char* name);

// The calling thread's name; empty where the system names no thread.
std::string this_thread_name();

}  // namespace qev::platform
