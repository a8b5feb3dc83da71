// Memory the server has freed goes back to the system. The C library's
// allocator keeps what a wave of connections freed for later use: a
// server whose members come and go would stay at the size of its busiest
// hour. After connections end, the server asks it to give free memory
// back.
//
// Thread safety: may be called from any thread.
#pragma once

#include <cstddef>

namespace qev::platform {

// Gives the pages that no allocation uses back to the system. False where
// the allocator cannot be asked (nothing happens then).
bool return_free_memory();

// The memory of this process that is in RAM now, in bytes; 0 where it
// cannot be read.
std::size_t resident_bytes();

// The bytes handed out by the allocator and not yet freed; 0 where the
// allocator cannot be asked. Walks the allocator's free lists: for a check
// now and then, not for a hot path.
std::size_t allocated_bytes();

}  // namespace qev::platform
