// The TLS half of QUIC connections: the context that a ServerConfig or a
// ClientConfig carries (credentials, TLS 1.3 priorities, ALPN, the client's
// check of the server's certificate), and the GnuTLS session each
// connection makes from it. One setup serves both sides; they differ only
// where TLS makes them differ.
//
// A context is read-only once built, so any number of connections on any
// threads share it. A session belongs to its connection's strand.
#pragma once

#include "base/result.hpp"
#include "quic/config.hpp"
#include "quic/detail/gnutls.hpp"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qev::quic::detail {

enum class Side { server, client };

struct TlsContext {
  Side side = Side::server;
  CertificateCredentials credentials;
  Priority priority;
  // Server: the only protocols a client may choose; a client that offers
  // none of them, or none at all, is refused. Client: offered in this order
  // (empty only in tests that play a client offering none).
  std::vector<std::string> alpn;
  // Client: the SHA-256 of the server's certificate that must match; none
  // accepts any certificate (tests only).
  std::optional<Fingerprint> pinned;
};

// Allocated credentials (without a certificate yet) and TLS 1.3 priorities.
// Errors: GnuTLS's text with the failed call.
[[nodiscard]] Result<std::shared_ptr<TlsContext>> make_tls_context(Side side,
                                                                   std::vector<std::string> alpn);

// What a session's user pointer leads to. ngtcp2's GnuTLS glue finds the
// connection through `conn_ref`; this layer's hooks find the connection's
// context through it too.
struct SessionLink {
  ngtcp2_crypto_conn_ref conn_ref{};
  ngtcp2_conn* conn = nullptr;
  std::shared_ptr<const TlsContext> context;
};

// A session for `conn` on the side of `link.context`, wired to ngtcp2 and
// to the ALPN rule (server) or the certificate check and `server_name` as
// SNI (client; none when empty).
// REQUIRES: `link` outlives the session and stays where it is.
// Errors: GnuTLS's text with the failed call.
[[nodiscard]] Result<Session> make_session(SessionLink& link, ngtcp2_conn* conn,
                                           const std::string& server_name);

}  // namespace qev::quic::detail
