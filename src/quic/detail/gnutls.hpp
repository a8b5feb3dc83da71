// Owning handles for the GnuTLS objects the QUIC layer uses, and the shared
// TLS contexts behind ServerConfig and ClientConfig. A context is read-only
// after it is built, so any number of connections on any threads share it.
#pragma once

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qev::quic::detail {

template <class T, void (*Free)(T)>
struct GnutlsDeleter {
  void operator()(T p) const { if (p) Free(p); }
};

template <class Handle, void (*Free)(Handle)>
using GnutlsPtr = std::unique_ptr<std::remove_pointer_t<Handle>, GnutlsDeleter<Handle, Free>>;

using CertificateCredentials =
    GnutlsPtr<gnutls_certificate_credentials_t, gnutls_certificate_free_credentials>;
using Priority = GnutlsPtr<gnutls_priority_t, gnutls_priority_deinit>;
using Session = GnutlsPtr<gnutls_session_t, gnutls_deinit>;
using X509Cert = GnutlsPtr<gnutls_x509_crt_t, gnutls_x509_crt_deinit>;
using X509Key = GnutlsPtr<gnutls_x509_privkey_t, gnutls_x509_privkey_deinit>;

// Frees a datum that GnuTLS allocated.
struct Datum {
  gnutls_datum_t d{nullptr, 0};
  Datum() = default;
  Datum(const Datum&) = delete;
  Datum& operator=(const Datum&) = delete;
  ~Datum() { gnutls_free(d.data); }
  std::vector<std::uint8_t> bytes() const { return {d.data, d.data + d.size}; }
};

// "call: message" for a failed GnuTLS call.
std::string gnutls_error(const char* call, int rv);

// TLS 1.3 only, with the AEADs that QUIC packet protection supports and
// without the middlebox compatibility mode that QUIC forbids.
inline constexpr const char* kPriority =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
    "+CHACHA20-POLY1305:%DISABLE_TLS13_COMPAT_MODE";

struct ServerTls {
  CertificateCredentials credentials;
  Priority priority;
  std::vector<std::string> alpn;  // the only protocols a client may choose
};

struct ClientTls {
  CertificateCredentials credentials;
  Priority priority;
  std::vector<std::string> alpn;
  // The SHA-256 of the server's certificate that must match; none accepts
  // any certificate (tests only).
  std::optional<std::array<std::uint8_t, 32>> pinned;
};

}  // namespace qev::quic::detail
