/*
 * Builds the shared GnuTLS settings of one side, then derives a QUIC session from them for each
 * connection. Both builders return at the first GnuTLS call that fails, with that call's name
 * attached to the error. During the handshake GnuTLS calls back into the hooks here, which receive
 * only the session and reach the shared settings through its user pointer. That pointer must
 * therefore be set before the handshake starts.
 */
#include "quic/detail/tls_context.hpp"

#include <gnutls/crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <algorithm>
#include <string_view>

namespace qev::quic::detail {

namespace {

// TLS 1.3 only, with the AEADs that QUIC packet protection supports and
// without the middlebox compatibility mode that QUIC forbids.
constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
    "+CHACHA20-POLY1305:%DISABLE_TLS13_COMPAT_MODE";

// The session's pointer holds the address of a conn_ref, whose user_data holds the SessionLink.
// Works only on a session that make_session() has finished wiring.
const TlsContext& context_of(gnutls_session_t s) {
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(s));
  return *static_cast<SessionLink*>(ref->user_data)->context;
}

// The callback stored in conn_ref, through which ngtcp2's crypto glue gets from a session to its
// connection.
ngtcp2_conn* conn_of(ngtcp2_crypto_conn_ref* ref) { return static_cast<SessionLink*>(ref->user_data)->conn; }

// After the ClientHello: GnuTLS's mandatory ALPN refuses a client whose
// protocols all differ from ours, but lets one through that offers none.
int alpn_hook(gnutls_session_t s, unsigned, unsigned, unsigned, const gnutls_datum_t*) {
  gnutls_datum_t chosen{};
  if (gnutls_alpn_get_selected_protocol(s, &chosen) != 0) return GNUTLS_E_NO_APPLICATION_PROTOCOL;
  // The datum carries a length and no terminating zero, so the view is built from both fields.
  const std::string_view name(reinterpret_cast<const char*>(chosen.data), chosen.size);
  const auto& ours = context_of(s).alpn;
  return std::find(ours.begin(), ours.end(), name) != ours.end() ? 0 : GNUTLS_E_NO_APPLICATION_PROTOCOL;
}

// The client's check of the server: its certificate's SHA-256 must be the
// pinned one.
int verify_hook(gnutls_session_t s) {
  const TlsContext& ctx = context_of(s);
  if (!ctx.pinned) return 0;  // accept-any (tests)
  unsigned count = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(s, &count);
  if (!certs || count == 0) return -1;
  Fingerprint fp{};
  // Entry 0 is the peer's own certificate; any others are its issuers and play no part in the
  // match. The hash covers the whole encoded certificate, so a renewed one has a new fingerprint
  // even with the same key.
  if (gnutls_hash_fast(GNUTLS_DIG_SHA256, certs[0].data, certs[0].size, fp.data()) != 0) return -1;
  return fp == *ctx.pinned ? 0 : -1;
}

}  // namespace

qev::Error gnutls_error(const char* call, int rv) { return qev::Error(gnutls_strerror(rv)).context(call); }

Result<std::shared_ptr<TlsContext>> make_tls_context(Side side, std::vector<std::string> alpn) {
  auto ctx = std::make_shared<TlsContext>();
  ctx->side = side;
  ctx->alpn = std::move(alpn);
  gnutls_certificate_credentials_t cred = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&cred); rv < 0)
    return fail(gnutls_error("gnutls_certificate_allocate_credentials", rv));
  // Owned by the context from here on, so a failure in the priority step below frees it too.
  ctx->credentials.reset(cred);
  gnutls_priority_t prio = nullptr;
  if (int rv = gnutls_priority_init(&prio, kPriority, nullptr); rv < 0)
    return fail(gnutls_error("gnutls_priority_init", rv));
  ctx->priority.reset(prio);
  return ctx;
}

Result<Session> make_session(SessionLink& link, ngtcp2_conn* conn, const std::string& server_name) {
  const TlsContext& ctx = *link.context;
  const bool server = ctx.side == Side::server;
  gnutls_session_t raw = nullptr;
  // QUIC does not use TLS's EndOfEarlyData message, so both sides turn it off. Only the client
  // also turns off session tickets.
  const unsigned flags = server ? GNUTLS_SERVER | GNUTLS_NO_END_OF_EARLY_DATA
                                : GNUTLS_CLIENT | GNUTLS_NO_TICKETS | GNUTLS_NO_END_OF_EARLY_DATA;
  if (int rv = gnutls_init(&raw, flags); rv < 0) return fail(gnutls_error("gnutls_init", rv));
  // Takes ownership at once: every early return below then frees the session.
  Session session(raw);
  if (int rv = gnutls_priority_set(raw, ctx.priority.get()); rv < 0)
    return fail(gnutls_error("gnutls_priority_set", rv));
  const int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(raw)
                                : ngtcp2_crypto_gnutls_configure_client_session(raw);
  if (configured != 0) return fail(qev::Error("ngtcp2 could not configure the session for QUIC"));
  if (int rv = gnutls_credentials_set(raw, GNUTLS_CRD_CERTIFICATE, ctx.credentials.get()); rv < 0)
    return fail(gnutls_error("gnutls_credentials_set", rv));
  if (!ctx.alpn.empty()) {
    std::vector<gnutls_datum_t> protocols;
    // The entries point into the context's strings without copying them; the const_cast is there
    // because gnutls_datum_t has a non-const data field.
    for (const std::string& p : ctx.alpn)
      protocols.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(p.data())),
                           static_cast<unsigned>(p.size())});
    if (int rv = gnutls_alpn_set_protocols(raw, protocols.data(), static_cast<unsigned>(protocols.size()),
                                           GNUTLS_ALPN_MANDATORY);
        rv < 0)
      return fail(gnutls_error("gnutls_alpn_set_protocols", rv));
  }
  if (server) {
    // The hook runs after the ClientHello is processed, since the protocol is selected only then.
    gnutls_handshake_set_hook_function(raw, GNUTLS_HANDSHAKE_CLIENT_HELLO, GNUTLS_HOOK_POST, alpn_hook);
  } else {
    gnutls_session_set_verify_function(raw, verify_hook);
    if (!server_name.empty()) {
      if (int rv = gnutls_server_name_set(raw, GNUTLS_NAME_DNS, server_name.data(), server_name.size()); rv < 0)
        return fail(gnutls_error("gnutls_server_name_set", rv));
    }
  }
  // Every step that can fail is behind us, so a failed call leaves `link` and `conn` unchanged.
  // GnuTLS keeps the address of link.conn_ref, not a copy, which is why `link` must not move.
  link.conn = conn;
  link.conn_ref = {conn_of, &link};
  gnutls_session_set_ptr(raw, &link.conn_ref);
  // ngtcp2 gets the bare handle; ownership stays with the returned Session.
  ngtcp2_conn_set_tls_native_handle(conn, raw);
  return session;
}

}  // namespace qev::quic::detail
