/*
 * Builds the one-line text of an Error, choosing the wording by errc and adding code and reason
 * only for the kinds that print them; a stream_closed error, say, drops its reason.
 */
#include "quic/error.hpp"

#include <fmt/format.h>

namespace qev::quic {

namespace {

std::string with_reason(std::string head, std::uint64_t code, const std::string& reason) {
  // The code is printed even when zero: "closed" with code 0 and no reason gives "closed: 0".
  head += fmt::format(": {}", code);
  if (!reason.empty()) {
    head += ' ';
    head += reason;
  }
  return head;
}

}  // namespace

std::string Error::text() const {
  switch (errc) {
    case Errc::application_closed: return with_reason("closed by peer", code, reason);
    case Errc::locally_closed: return with_reason("closed", code, reason);
    case Errc::transport_error:
      // Transport codes print in hex, the other codes in decimal: code 10 gives "transport error
      // 0xa".
      return reason.empty() ? fmt::format("transport error 0x{:x}", code)
                            : fmt::format("transport error 0x{:x}: {}", code, reason);
    case Errc::timed_out: return "timed out";
    case Errc::endpoint_closed: return "endpoint closed";
    case Errc::stream_reset: return fmt::format("stream reset by peer: {}", code);
    case Errc::stream_stopped: return fmt::format("stream stopped by peer: {}", code);
    case Errc::stream_closed: return "stream already closed";
    case Errc::finished_early: return "stream finished early";
    case Errc::cancelled: return "cancelled";
    case Errc::invalid_argument: return reason.empty() ? "invalid argument" : reason;
  }
  return "unknown error";
}

}  // namespace qev::quic
