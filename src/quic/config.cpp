#include "quic/config.hpp"

#include "quic/detail/gnutls.hpp"

#include <fmt/format.h>

namespace qev::quic {

namespace detail {

std::string gnutls_error(const char* call, int rv) {
  return fmt::format("{}: {}", call, gnutls_strerror(rv));
}

}  // namespace detail

Result<ClientConfig, std::string> client_config(std::vector<std::string> alpn,
                                                CertificateCheck check,
                                                TransportConfig transport) {
  if (alpn.empty()) return fail(std::string("no ALPN protocol"));
  if (!check.pinned && !check.accept_any)
    return fail(std::string("no way to check the server's certificate"));
  auto tls = std::make_shared<detail::ClientTls>();
  gnutls_certificate_credentials_t cred = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&cred); rv < 0)
    return fail(detail::gnutls_error("gnutls_certificate_allocate_credentials", rv));
  tls->credentials.reset(cred);
  gnutls_priority_t prio = nullptr;
  if (int rv = gnutls_priority_init(&prio, detail::kPriority, nullptr); rv < 0)
    return fail(detail::gnutls_error("gnutls_priority_init", rv));
  tls->priority.reset(prio);
  tls->alpn = std::move(alpn);
  tls->pinned = check.pinned;

  ClientConfig config;
  config.tls = std::move(tls);
  config.transport = transport;
  return config;
}

}  // namespace qev::quic
