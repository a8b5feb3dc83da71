/*
 * Turns ALPN names, a certificate check and transport settings into a ClientConfig around a new
 * TLS context.
 */
#include "quic/config.hpp"

#include "quic/detail/tls_context.hpp"

namespace qev::quic {

Result<ClientConfig> client_config(std::vector<std::string> alpn, CertificateCheck check,
                                   TransportConfig transport) {
  if (alpn.empty()) return fail(qev::Error(Code::bad_request, "no ALPN protocol"));
  if (!check.pinned && !check.accept_any)
    return fail(qev::Error(Code::bad_request, "no way to check the server's certificate"));
  auto tls = detail::make_tls_context(detail::Side::client, std::move(alpn));
  if (!tls) return fail(std::move(tls).error());
  (*tls)->pinned = check.pinned;
  ClientConfig config;
  // The config sees the context as const, so the pin is stored before this move; with accept_any
  // alone it stays empty.
  config.tls = std::move(*tls);
  config.transport = transport;
  return config;
}

}  // namespace qev::quic
