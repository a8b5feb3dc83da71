// Opening the casino at start-up: its staff (is this the Game Masters' home
// server?), its service on an executor of the runtime's blocking pool, and
// the recovery of what the last stop left riding, all before the server
// accepts its first connection, so that no round can race the refund.
//
// Thread safety: start-up's.
#pragma once

#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "server/hub/hub.hpp"

namespace qev::server {

// Opens the casino and seats it in the hub. `executor` runs the casino's
// operations and must not be the QUIC I/O threads'.
asio::awaitable<void> open_casino(std::shared_ptr<hub::Hub> hub, asio::any_io_executor executor);

}  // namespace qev::server
