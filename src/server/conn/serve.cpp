/*
 * Takes one connection through handshake, session and close, and turns each outcome into a log
 * line. One deadline, computed on entry, bounds the handshake and is then handed to the session,
 * so a slow handshake shortens the time left for login.
 */
#include "server/conn/serve.hpp"

#include <exception>

#include "base/log.hpp"
#include "quic/timeout.hpp"
#include "server/log_targets.hpp"

namespace qev::conn {
asio::awaitable<void> serve(std::shared_ptr<hub::Hub> hub, quic::Connection connection, hub::ConnectionSlot slot) {
  auto serving = serve(std::move(hub), std::move(connection), std::move(slot), SessionLimits{});
  co_await std::move(serving);
}

asio::awaitable<void> serve(std::shared_ptr<hub::Hub> hub, quic::Connection connection, hub::ConnectionSlot slot,
                            SessionLimits limits) {
  // With the default 15 seconds, a handshake of 4 seconds leaves 11 for the control stream, the
  // preamble and the first request.
  const auto deadline = std::chrono::steady_clock::now() + limits.login_deadline;
  const std::string remote = remote_text(connection.remote_address());
  try {
    auto handshaking = quic::timed_until(connection.handshake(), deadline);
    auto handshake = co_await std::move(handshaking);
    // The outer result is empty when the deadline passed, the inner one when the handshake itself
    // failed, hence two checks in this order.
    if (!handshake) {
      log::debug(kTarget, "handshake too slow", {{"remote", remote}});
      co_return;
    }
    if (!*handshake) {
      log::debug(kTarget, "handshake failed: " + log::client_text(handshake->error().text()), {{"remote", remote}});
      co_return;
    }
    slot.handshake_done();

    // `connection` is not moved, because the close below still needs it.
    auto running = session(deadline, std::move(hub), connection, slot, limits);
    const Status ended = co_await std::move(running);
    if (ended) {
      log::debug(kTarget, "connection closed", {{"remote", remote}});
    } else {
      // The chain may carry the peer's own close reason.
      log::debug(kTarget, "connection ended: " + log::client_text(ended.error().chain()), {{"remote", remote}});
    }
  } catch (const std::exception& e) {
    log::error(kTarget, std::string("connection task failed: ") + e.what(), {{"remote", remote}});
  }
  connection.close(0, "bye");
}

}  // namespace qev::conn
