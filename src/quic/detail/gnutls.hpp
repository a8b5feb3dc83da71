// Owning handles for the GnuTLS objects the QUIC layer uses, and the error
// form of a failed GnuTLS call.
#pragma once

#include "base/bytes.hpp"
#include "base/error.hpp"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>
#include <type_traits>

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

// A datum that GnuTLS allocated, wiped and freed when it goes (it may hold
// key material).
struct Datum {
  gnutls_datum_t d{nullptr, 0};
  Datum() = default;
  Datum(const Datum&) = delete;
  Datum& operator=(const Datum&) = delete;
  ~Datum() {
    if (d.data) gnutls_memset(d.data, 0, d.size);
    gnutls_free(d.data);
  }
  Bytes bytes() const { return d.data ? Bytes(d.data, d.data + d.size) : Bytes(); }
};

// GnuTLS's text for `rv` under the name of the call that returned it:
// "gnutls_priority_set: The request is invalid."
qev::Error gnutls_error(const char* call, int rv);

}  // namespace qev::quic::detail
