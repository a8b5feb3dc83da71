// The session: the life of one connection after its handshake. It accepts
// the control stream, checks its preamble ("VRN" and the version byte 1),
// greets the client with a fresh nonce, and reads the first request, all
// before the connection's deadline. A login is proved against the nonce and
// the TLS session, joins the member when needed and registers the session
// with the hub; the session then serves requests until the control stream
// ends. A bug report, a submission or a question about one's own
// submissions is answered without a login, and the session ends.
//
// A session ends with success or with the error the connection task logs;
// every refusal here is such an error, written to the client first where
// this file says so.
//
// Thread safety: runs on the connection's task.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "quic/connection.hpp"
#include "server/hub/admission.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// The waits of a connection. Tests shorten them.
struct SessionLimits {
  // From the connection's arrival to its first request.
  std::chrono::milliseconds login_deadline{15'000};
  // The pause of an orderly last answer (a refusal at login, or an answer
  // before login) between finishing the stream and the close.
  std::chrono::milliseconds refusal_pause{300};
  // How long the writer may go on sending once the session ended.
  std::chrono::milliseconds writer_grace{1'000};
};

// The control stream's send priority: above every other stream.
inline constexpr std::int32_t kControlPriority = 1 << 30;

// A peer's socket address as logs show it: "192.0.2.7:7766", "[::1]:7766".
std::string remote_text(const asio::ip::udp::endpoint& remote);

// Runs the session of an established connection until it ends. `slot` is
// told when the member logged in. Errors (the refusals, in the order they
// are checked):
//   "no control stream", "no preamble" (before the deadline), "not a Qev
//   client", the transport's error, "login timeout", "closed" (the stream
//   ended before the first request), a frame's error, "first request was not
//   a login", "protocol mismatch", "TLS exporter unavailable", "bad login
//   signature", "login refused: " and the hub's sentence, "not registered: "
//   and the hub's sentence; after login, the request loop's.
asio::awaitable<Status> session(std::chrono::steady_clock::time_point deadline, std::shared_ptr<hub::Hub> hub,
                                quic::Connection connection, hub::ConnectionSlot& slot, const SessionLimits& limits);

}  // namespace qev::conn
