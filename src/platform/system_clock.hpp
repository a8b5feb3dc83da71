// The real clock of the running server: the steady and system clocks, and
// Asio timers for delayed work and alarms.
//
// Thread safety: as Clock.
#pragma once

#include <cstdint>
#include <memory>

#include <asio/any_io_executor.hpp>

#include "base/clock.hpp"

namespace qev::platform {

// A clock whose delayed work and alarms run on `executor`.
std::shared_ptr<Clock> system_clock(asio::any_io_executor executor);

// The system clock in milliseconds since the Unix epoch; 0 before it. For
// code that runs before any executor exists (the command line's tools).
std::int64_t system_unix_ms();

}  // namespace qev::platform
