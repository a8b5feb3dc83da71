// The real clock of the running server: the steady and system clocks, and
// Asio timers on the task runtime for delayed work.
//
// Thread safety: as Clock.
#pragma once

#include <memory>

#include <asio/any_io_executor.hpp>

#include "server/hub/clock.hpp"

namespace qev::hub {

// A clock whose delayed work runs on `executor`.
std::shared_ptr<Clock> system_clock(asio::any_io_executor executor);

}  // namespace qev::hub
