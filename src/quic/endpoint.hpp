// quic::Endpoint: QUIC over one UDP socket, serving any number of client and
// server connections across the threads of an io_context. Each connection
// lives on its own strand; the socket is read in batches on the endpoint's
// strand and packets are handed to their connection's strand.
//
// Incoming: one client's attempt to connect, held until the caller decides
// to accept it, ask it to prove its address (Retry) or refuse it.
//
// Handles are copyable (Incoming is move-only) and safe to use from any
// thread. When the last Endpoint handle goes, every connection is closed
// with code 0 and the socket closes once they are gone.
#pragma once

#include "base/result.hpp"
#include "quic/config.hpp"
#include "quic/connection.hpp"

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace qev::quic {

namespace detail {
class EndpointCore;
struct EndpointHandle;
struct PendingIncoming;
}  // namespace detail

class Incoming {
 public:
  Incoming(Incoming&&) noexcept = default;
  Incoming& operator=(Incoming&&) noexcept;
  // An attempt left undecided is refused.
  ~Incoming();

  asio::ip::udp::endpoint remote_address() const;
  // True when the client came back with a valid Retry token.
  bool remote_address_validated() const;

  // Starts the handshake; await Connection::handshake for its end.
  // Error: endpoint_closed.
  [[nodiscard]] Result<Connection, Error> accept();
  // Answers with a Retry that the client must echo. False (and the attempt
  // stays undecided) when the address is already validated.
  [[nodiscard]] bool retry();
  // Answers with CONNECTION_CLOSE(CONNECTION_REFUSED).
  void refuse();
  // Drops the attempt without an answer.
  void ignore();

 private:
  friend class Endpoint;
  friend class detail::EndpointCore;
  Incoming(std::shared_ptr<detail::EndpointCore> core, std::shared_ptr<detail::PendingIncoming> p);

  std::shared_ptr<detail::EndpointCore> core_;
  std::shared_ptr<detail::PendingIncoming> pending_;
};

class Endpoint {
 public:
  Endpoint() = default;
  explicit operator bool() const { return handle_ != nullptr; }

  // The next connection attempt; none once the endpoint is closed. An
  // endpoint made without a server config never yields one.
  asio::awaitable<std::optional<Incoming>> accept();

  // Starts a client connection; await Connection::handshake for its end.
  // Error: endpoint_closed.
  [[nodiscard]] Result<Connection, Error> connect(const asio::ip::udp::endpoint& remote,
                                                  const ClientConfig& config);

  asio::ip::udp::endpoint local_address() const;

  // Closes every connection with `code` and `reason`, refuses new attempts
  // and ends accept(). Idempotent.
  void close(std::uint64_t code, std::string_view reason);

  // Waits until every connection has closed and finished its close exchange,
  // or `limit` ran out. True when idle.
  asio::awaitable<bool> wait_idle(std::chrono::milliseconds limit);

  std::size_t connection_count() const;

  // How the endpoint reads: the sockets it reads (one, or one for each
  // worker where the system spreads the peers over a group sharing the
  // port), and the received packets it has handed so far from the thread
  // that read them to another worker's connections, each a hand-off
  // between threads that the group spares.
  struct Reading {
    std::size_t sockets = 0;
    std::uint64_t handed_between_workers = 0;
  };
  Reading reading() const;

 private:
  friend class detail::EndpointCore;
  explicit Endpoint(std::shared_ptr<detail::EndpointHandle> h) : handle_(std::move(h)) {}

  std::shared_ptr<detail::EndpointHandle> handle_;
};

}  // namespace qev::quic
