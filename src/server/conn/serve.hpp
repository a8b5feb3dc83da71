// The connection task: what the server does with one admitted connection,
// from its handshake to its end. It waits for the handshake under the
// connection's deadline (15 seconds from its arrival, which also bounds the
// login), tells the admission gate the handshake is over, runs the session,
// closes the connection with code 0 "bye" and gives the admission slot back.
// Every way through it releases the slot once.
//
// Log lines (target "qev_server::conn", DEBUG, each with the field
// `remote`): "handshake too slow", "handshake failed: ", "connection
// closed", "connection ended: " with the error and its causes.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>

#include "quic/connection.hpp"
#include "server/conn/session.hpp"
#include "server/hub/admission.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// Serves `connection` until it ends. `slot` holds the connection's
// admission counts and gives them back as the connection gets on and when
// the task ends. Never throws.
asio::awaitable<void> serve(std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                            hub::ConnectionSlot slot);

// The same with other waits (tests).
asio::awaitable<void> serve(std::shared_ptr<hub::Hub> hub, quic::Connection connection, hub::ConnectionSlot slot,
                            SessionLimits limits);

}  // namespace qev::conn
