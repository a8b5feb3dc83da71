// QuicLink: the hub's handle on one session's QUIC connection (hub::Link):
// closing it with a code and reason, sending datagrams, and its transport
// statistics.
//
// Thread safety: as quic::Connection, every member may be called from any
// thread; none waits.
#pragma once

#include "quic/connection.hpp"
#include "server/hub/link.hpp"

namespace qev::conn {

class QuicLink final : public hub::Link {
 public:
  explicit QuicLink(quic::Connection connection) : connection_(std::move(connection)) {}

  void close(std::uint64_t code, std::string_view reason) override { connection_.close(code, reason); }
  bool send_datagram(hub::Frame datagram) override { return connection_.send_datagram(std::move(datagram)); }
  hub::LinkStats stats() const override;

 private:
  quic::Connection connection_;
};

}  // namespace qev::conn
