#include "platform/allocator.hpp"

#include <cstdio>
#include <cstdlib>  // defines __GLIBC__ with the C library's own headers

#if defined(__linux__)
#include <unistd.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qev::platform {

#if defined(__GLIBC__)

// glibc gives back only the top of each heap by itself; malloc_trim also
// releases the free pages inside them, which is where a wave of
// connections leaves most of what it freed.
bool return_free_memory() {
  ::malloc_trim(0);
  return true;
}

std::size_t allocated_bytes() {
#if __GLIBC_PREREQ(2, 33)
  // In use in the heaps, and the large blocks mapped on their own.
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#else
  return 0;
#endif
}

#else

// ---- Windows and other C libraries: their allocators decide alone.

bool return_free_memory() { return false; }

std::size_t allocated_bytes() { return 0; }

#endif

#if defined(__linux__)

std::size_t resident_bytes() {
  // statm: the sizes in pages, the resident one second.
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long size = 0, resident = 0;
  const bool read = std::fscanf(f, "%lu %lu", &size, &resident) == 2;
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  return read && page > 0 ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(page) : 0;
}

#else

std::size_t resident_bytes() { return 0; }

#endif

}  // namespace qev::platform
