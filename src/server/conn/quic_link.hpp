// QuicLink: the hub's handle on one session's QUIC connection (hub::Link):
// closing it with a code and reason, sending datagrams, its transport
// statistics, and the unidirectional streams that carry video to it.
//
// Thread safety: as quic::Connection, every member may be called from any
// thread; none of the plain ones waits.
#pragma once

#include "quic/connection.hpp"
#include "server/hub/link.hpp"

namespace qev::conn {

class QuicLink final : public hub::Link {
 public:
  // `executor` is the runtime that serves the connection's session.
  QuicLink(quic::Connection connection, asio::any_io_executor executor)
      : connection_(std::move(connection)), executor_(std::move(executor)) {}

  void close(std::uint64_t code, std::string_view reason) override { connection_.close(code, reason); }
  bool send_datagram(hub::Frame datagram) override { return connection_.send_datagram(std::move(datagram)); }
  hub::LinkStats stats() const override;
  asio::any_io_executor executor() const override { return executor_; }
  asio::awaitable<std::unique_ptr<hub::MediaStream>> open_uni(std::optional<std::int32_t> priority) override;

 private:
  quic::Connection connection_;
  asio::any_io_executor executor_;
};

}  // namespace qev::conn
