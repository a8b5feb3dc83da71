// The connection task: what the server does with one admitted connection,
// from its handshake to its end.
#pragma once

#include <asio/awaitable.hpp>

#include <memory>

#include "quic/connection.hpp"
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

}  // namespace qev::conn
