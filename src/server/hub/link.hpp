// Link: what the hub needs of one session's connection, beside its control
// stream's queue (outbox.hpp). The connection layer implements it over a
// QUIC connection; tests implement it in memory.
//
// Thread safety: every member may be called from any thread, also while the
// caller holds hub locks, so none of them may wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "server/hub/frame.hpp"

namespace qev::hub {

// The transport's view of the connection, for media pacing and feedback.
struct LinkStats {
  // The smoothed round-trip time, or the latest sample before there is an
  // estimate.
  std::chrono::nanoseconds rtt{0};
  // The lowest sample seen; zero before the first.
  std::chrono::nanoseconds min_rtt{0};
  std::uint64_t lost_packets = 0;
  std::uint64_t sent_packets = 0;
};

class Link {
 public:
  virtual ~Link() = default;

  // Closes the connection with an application code and a reason the peer
  // sees. The first close decides; later ones do nothing.
  virtual void close(std::uint64_t code, std::string_view reason) = 0;

  // Queues one unreliable datagram. False when it cannot go: the connection
  // is closed, the peer takes no datagrams or it is too large.
  virtual bool send_datagram(Frame datagram) = 0;

  virtual LinkStats stats() const = 0;
};

}  // namespace qev::hub
