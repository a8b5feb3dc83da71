// Opening the casino at start-up: its staff (is this the Game Masters' home
// server?), its service on the runtime's casino thread, and the recovery of
// what the last stop left riding, all before the server accepts its first
// connection, so that no round can race the refund. And closing it at the
// end: the books it writes behind are stored before the hub, and with it
// the database, goes.
//
// Thread safety: start-up's and the end's.
#pragma once

#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "server/hub/hub.hpp"

namespace qev::server {

// Opens the casino and seats it in the hub. `executor` runs the casino's
// operations and must not be the QUIC I/O threads'.
asio::awaitable<void> open_casino(std::shared_ptr<hub::Hub> hub, asio::any_io_executor executor);

// Stores the books written behind (the statistics, the top lists, the feed
// of wins, the day's rake), on the casino's executor after every operation
// queued there, and waits for it; a failure is logged. Nothing when the
// casino was never opened.
asio::awaitable<void> close_casino(std::shared_ptr<hub::Hub> hub);

}  // namespace qev::server
