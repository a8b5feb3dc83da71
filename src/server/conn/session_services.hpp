// What a logged-in session serves beside its control stream: the file
// stream acceptor and the two media relays. They run until the connection
// closes, which the connection task does when the session ends; streams
// being served then end with it.
//
// Thread safety: call once per session, from any thread.
#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>

#include "quic/connection.hpp"
#include "server/hub/state.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// Starts the three tasks on `executor`; the file streams' reads and stores
// run as acts of the session's `standing`.
void start_session_services(asio::any_io_executor executor, std::shared_ptr<hub::Hub> hub,
                            quic::Connection connection, std::string user, hub::VoiceCell voice,
                            std::shared_ptr<hub::Standing> standing);

}  // namespace qev::conn
