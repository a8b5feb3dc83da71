#include "platform/allocator.hpp"

#include <cstdlib>  // defines __GLIBC__ with the C library's own headers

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

#else

// ---- Windows and other C libraries: their allocators decide alone.

bool return_free_memory() { return false; }

#endif

}  // namespace qev::platform
