// Keys for the signing tests: self-signed certificates with keys of a given
// kind, made with GnuTLS, and the check of a signature with a certificate's
// public key.
#pragma once

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <stdexcept>
#include <string>

#include "base/bytes.hpp"
#include "proto/encoding.hpp"
#include "quic/tls.hpp"
#include "server/directory/signer.hpp"

namespace qev::directory::testing {

struct KeyPair {
  Bytes cert;  // DER
  Bytes key;   // PKCS#8 DER
};

inline void check(int rv, const char* call) {
  if (rv < 0) throw std::runtime_error(std::string(call) + ": " + gnutls_strerror(rv));
}

// A self-signed certificate for a new key of `algorithm` (`bits` as GnuTLS
// takes them; GNUTLS_CURVE_TO_BITS for a curve).
inline KeyPair make_key_pair(gnutls_pk_algorithm_t algorithm, unsigned bits) {
  gnutls_x509_privkey_t key;
  check(gnutls_x509_privkey_init(&key), "privkey_init");
  check(gnutls_x509_privkey_generate(key, algorithm, bits, 0), "privkey_generate");
  gnutls_x509_crt_t crt;
  check(gnutls_x509_crt_init(&crt), "crt_init");
  const unsigned char serial[] = {1};
  check(gnutls_x509_crt_set_version(crt, 3), "set_version");
  check(gnutls_x509_crt_set_serial(crt, serial, sizeof serial), "set_serial");
  check(gnutls_x509_crt_set_activation_time(crt, 1'600'000'000), "set_activation_time");
  check(gnutls_x509_crt_set_expiration_time(crt, 4'000'000'000), "set_expiration_time");
  check(gnutls_x509_crt_set_key(crt, key), "set_key");
  const auto digest = algorithm == GNUTLS_PK_EDDSA_ED25519 ? GNUTLS_DIG_SHA512 : GNUTLS_DIG_SHA256;
  check(gnutls_x509_crt_sign2(crt, crt, key, digest, 0), "sign2");
  gnutls_datum_t cert{}, pkcs8{};
  check(gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &cert), "crt_export2");
  check(gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN,
                                          &pkcs8),
        "export2_pkcs8");
  KeyPair out{Bytes(cert.data, cert.data + cert.size), Bytes(pkcs8.data, pkcs8.data + pkcs8.size)};
  gnutls_free(cert.data);
  gnutls_free(pkcs8.data);
  gnutls_x509_crt_deinit(crt);
  gnutls_x509_privkey_deinit(key);
  return out;
}

// The server's own kind of identity, made once per test program.
inline const KeyPair& p256_pair() {
  static const KeyPair pair = [] {
    auto id = tls::make_identity({"qev", "localhost"});
    if (!id) throw std::runtime_error(id.error().chain());
    return KeyPair{id->cert, Bytes(id->key.begin(), id->key.end())};
  }();
  return pair;
}

inline const ServerSigner& p256_signer() {
  static const ServerSigner signer = [] {
    auto s = signing_key(p256_pair().cert, p256_pair().key);
    if (!s) throw std::runtime_error(s.error().chain());
    return *s;
  }();
  return signer;
}

// Whether `sig_b64` (unpadded base64url) is a signature of `message` by the
// key of `cert_b64` (the DER certificate in unpadded base64url) under `scheme`.
inline bool verifies(std::string_view cert_b64, std::string_view scheme, ByteView message,
                     std::string_view sig_b64) {
  auto cert = encoding::base64url_decode(cert_b64);
  auto sig = encoding::base64url_decode(sig_b64);
  if (!cert || !sig) return false;
  gnutls_pubkey_t key;
  check(gnutls_pubkey_init(&key), "pubkey_init");
  const gnutls_datum_t cert_datum{cert->data(), static_cast<unsigned>(cert->size())};
  bool ok = false;
  if (gnutls_pubkey_import_x509_raw(key, &cert_datum, GNUTLS_X509_FMT_DER, 0) >= 0) {
    const gnutls_sign_algorithm_t algorithm = scheme == kSchemeEd25519
                                                  ? GNUTLS_SIGN_EDDSA_ED25519
                                                  : GNUTLS_SIGN_ECDSA_SECP256R1_SHA256;
    const gnutls_datum_t data{const_cast<unsigned char*>(message.data()),
                              static_cast<unsigned>(message.size())};
    const gnutls_datum_t signature{sig->data(), static_cast<unsigned>(sig->size())};
    ok = gnutls_pubkey_verify_data2(key, algorithm, 0, &data, &signature) >= 0;
  }
  gnutls_pubkey_deinit(key);
  return ok;
}

}  // namespace qev::directory::testing
