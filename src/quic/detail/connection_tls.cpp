// The connection's TLS session: set up from the shared context of its side,
// and the keying material exported from it.
#include "quic/detail/connection_core.hpp"

namespace qev::quic::detail {

bool ConnectionCore::init_tls(std::shared_ptr<const TlsContext> tls, const std::string& server_name) {
  // The context goes into link_ first because make_session is handed link_, not the context
  // itself.
  link_.context = std::move(tls);
  auto session = make_session(link_, conn_, server_name);
  if (!session) {
    give_up(Error{Errc::transport_error, NGTCP2_INTERNAL_ERROR,
                  std::move(session).error().context("TLS setup").chain()});
    return false;
  }
  session_ = std::move(*session);
  return true;
}

// Completes the waiter once on every path. Before the handshake is done that is the connection's
// stored error, or invalid_argument if it has none; afterwards it is the failure text from GnuTLS
// or 32 bytes of keying material.
void ConnectionCore::start_export(const std::string& label, WaiterPtr<ExportResult> w) {
  if (!session_ || !handshake_done_) {
    return w->complete(
        ExportResult(fail(error_ ? *error_ : Error{Errc::invalid_argument, 0, "TLS exporter unavailable"})));
  }
  std::array<std::uint8_t, 32> out{};
  // GnuTLS is given no context value, so the label alone tells one export of a session from
  // another.
  if (int rv = gnutls_prf_rfc5705(session_.get(), label.size(), label.data(), 0, nullptr, out.size(),
                                  reinterpret_cast<char*>(out.data()));
      rv < 0) {
    return w->complete(ExportResult(fail(Error{Errc::invalid_argument, 0, gnutls_strerror(rv)})));
  }
  w->complete(ExportResult(out));
}

}  // namespace qev::quic::detail
