#include "server/conn/serve.hpp"

namespace qev::conn {

// Until the session layer serves requests, a connection only completes its
// handshake and is told goodbye.
asio::awaitable<void> serve(std::shared_ptr<hub::Hub>, quic::Connection connection,
                            hub::ConnectionSlot slot) {
  auto handshake = connection.handshake();
  (void)co_await std::move(handshake);
  slot.handshake_done();
  connection.close(0, "bye");
}

}  // namespace qev::conn
