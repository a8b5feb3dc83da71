// quic::Error: why a QUIC operation did not give its result: the connection
// ended (and how), the stream was reset or stopped, the stream ended early,
// the wait was cancelled. Plain data, safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>

namespace qev::quic {

enum class Errc {
  // The connection is gone. `code` and `reason` say how:
  application_closed,  // the peer closed it with an application code and reason
  locally_closed,      // this side closed it (Connection::close, endpoint close)
  transport_error,     // a protocol or TLS failure (code: the QUIC transport error)
  timed_out,           // the idle time-out ran out
  endpoint_closed,     // the endpoint shut down before the connection could start
  // The stream is unusable, the connection may live on:
  stream_reset,      // the peer reset the stream it sends on (code: its error code)
  stream_stopped,    // the peer asked us to stop sending (code: its error code)
  stream_closed,     // this side already finished, reset or stopped the stream
  finished_early,    // the stream ended before the bytes asked for had arrived
  // The operation itself:
  cancelled,     // the waiting operation was cancelled (timer race, task abort)
  invalid_argument,
};

struct Error {
  Errc errc = Errc::cancelled;
  std::uint64_t code = 0;  // wire code for closes, resets and stops
  std::string reason;      // close reason phrase, or detail text

  // True for every kind that means the whole connection is over.
  bool connection_lost() const {
    return errc == Errc::application_closed || errc == Errc::locally_closed ||
           errc == Errc::transport_error || errc == Errc::timed_out ||
           errc == Errc::endpoint_closed;
  }

  // One line for logs, e.g. "closed by peer: 4 removed", "timed out".
  std::string text() const;

  bool operator==(const Error&) const = default;
};

}  // namespace qev::quic
