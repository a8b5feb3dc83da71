/*
 * Issues and checks signed statements of a member's casino staff role. Issuing serialises the role
 * to JSON, prefixes a fixed label and has the server's signer sign the result. Checking runs the
 * other way: decode, bound the sizes, pin the signing certificate to a SHA-256 fingerprint, verify
 * the signature, and then read the JSON and compare its member and expiry. Both directions build
 * the signed bytes through one helper, so they cannot drift apart.
 */
#include "server/conn/gm_cert.hpp"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"
#include "quic/detail/gnutls.hpp"
#include "server/directory/signer.hpp"

namespace qev::conn {
namespace {

using quic::detail::GnutlsPtr;
using X509Cert = GnutlsPtr<gnutls_x509_crt_t, gnutls_x509_crt_deinit>;
using PublicKey = GnutlsPtr<gnutls_pubkey_t, gnutls_pubkey_deinit>;

constexpr std::string_view kSignatureMismatch = "that Game Master certificate's signature doesn't match";

// The datum borrows the bytes, so they must outlive the GnuTLS call that uses it. The const_cast
// is there because gnutls_datum_t holds a non-const pointer even for input.
gnutls_datum_t datum_of(ByteView bytes) {
  return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())};
}

// The label ties a signature to this use of the server's key. A change to it or to the order makes
// every certificate already issued fail verification.
Bytes signed_text(std::string_view payload) {
  Bytes out(kGmLabel.begin(), kGmLabel.end());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// The certificate parsed; its parser's error text otherwise.
Result<X509Cert, std::string> parse_certificate(ByteView der) {
  gnutls_x509_crt_t raw = nullptr;
  if (int rv = gnutls_x509_crt_init(&raw); rv < 0) return fail(std::string(gnutls_strerror(rv)));
  // Wrapped before the import, so a failed import releases the handle too.
  X509Cert cert(raw);
  const gnutls_datum_t datum = datum_of(der);
  if (int rv = gnutls_x509_crt_import(cert.get(), &datum, GNUTLS_X509_FMT_DER); rv < 0) {
    return fail(std::string(gnutls_strerror(rv)));
  }
  return cert;
}

// Whether `sig` over `message` verifies with the certificate's key under
// the scheme: Ed25519, or ECDSA on P-256 with SHA-256 (DER signature). A key
// of another kind never verifies.
bool verifies(gnutls_x509_crt_t cert, std::string_view scheme, ByteView message, ByteView sig) {
  gnutls_pubkey_t raw = nullptr;
  if (gnutls_pubkey_init(&raw) < 0) return false;
  PublicKey key(raw);
  if (gnutls_pubkey_import_x509(key.get(), cert, 0) < 0) return false;
  unsigned bits = 0;
  // The scheme is only the sender's claim, so it must agree with the key found in the certificate.
  // ECDSA also needs a 256-bit key: a P-384 key reports 384 and is refused below.
  const int kind = gnutls_pubkey_get_pk_algorithm(key.get(), &bits);
  gnutls_sign_algorithm_t algorithm = GNUTLS_SIGN_UNKNOWN;
  if (scheme == directory::kSchemeEd25519 && kind == GNUTLS_PK_EDDSA_ED25519) {
    algorithm = GNUTLS_SIGN_EDDSA_ED25519;
  } else if (scheme == directory::kSchemeEcdsaP256 && kind == GNUTLS_PK_ECDSA && bits == 256) {
    algorithm = GNUTLS_SIGN_ECDSA_SHA256;
  } else {
    return false;
  }
  const gnutls_datum_t data = datum_of(message);
  const gnutls_datum_t signature = datum_of(sig);
  return gnutls_pubkey_verify_data2(key.get(), algorithm, 0, &data, &signature) >= 0;
}

}  // namespace

std::optional<GmAnchor> decode_gm_anchor(std::string_view text) { return encoding::key_bytes<32>(text); }

std::optional<GmAnchor> gm_home_key(const env::Lookup& lookup) {
  const auto configured = env::var(kGmHomeVariable, lookup);
  // A configured text that does not decode gives no anchor; it does not fall back to the built-in
  // one.
  return decode_gm_anchor(configured ? std::string_view(*configured) : kBuiltInGmHome);
}

Result<requests::SignedGm, std::string> issue_gm_cert(const directory::ServerSigner& signer, std::string_view uid,
                                                     bool home_owner, records::GmRole role, std::uint64_t now_ms) {
  const stored::GmCert cert{.uid = std::string(uid),
                            .home_owner = home_owner,
                            .role = role,
                            .issued_ms = now_ms,
                            .expires_ms = now_ms + kGmLifetimeMs};
  // The signed text is also the text sent, so the checker verifies these exact bytes and never has
  // to reproduce the JSON.
  std::string payload = json::to_json(cert);
  auto signature = directory::sign_with_context(signer, signed_text(payload));
  if (!signature) return fail(signature.error().chain());
  return requests::SignedGm{.cert = std::move(signature->cert),
                            .scheme = std::move(signature->scheme),
                            .payload = std::move(payload),
                            .sig = std::move(signature->sig)};
}

Result<stored::GmCert, std::string> verify_gm_cert(const requests::SignedGm& signed_, const GmAnchor& anchor,
                                                  std::string_view uid, std::uint64_t now_ms) {
  auto der = encoding::base64url_decode(signed_.cert);
  if (!der) return fail(std::string("that certificate isn't base64"));
  auto sig = encoding::base64url_decode(signed_.sig);
  if (!sig) return fail(std::string("that signature isn't base64"));
  // The limits are inclusive: a certificate of 8192 decoded bytes passes, one of 8193 does not.
  if (der->size() > kMaxGmCert || sig->size() > kMaxGmSig || signed_.payload.size() > kMaxGmPayload) {
    return fail(std::string("that certificate is too big"));
  }
  // This match is what makes the certificate's key acceptable; no issuer chain is consulted. It
  // comes before parsing, so only the pinned bytes reach the X.509 parser.
  if (crypto::sha256(*der) != anchor) {
    return fail(std::string("that certificate isn't from the Game Masters' home server"));
  }
  // A known scheme that does not fit the key passes here and ends as a signature mismatch.
  if (signed_.scheme != directory::kSchemeEd25519 && signed_.scheme != directory::kSchemeEcdsaP256) {
    return fail(std::string("that certificate's signature isn't one Qev knows"));
  }
  auto cert = parse_certificate(*der);
  if (!cert) return fail("the home server's certificate can't be read: " + cert.error());
  if (!verifies(cert->get(), signed_.scheme, signed_text(signed_.payload), *sig)) {
    return fail(std::string(kSignatureMismatch));
  }
  auto body = stored::read_gm_cert(signed_.payload);
  if (!body) return fail("that certificate can't be read: " + body.error().text());
  if (body->uid != uid) return fail(std::string("that Game Master certificate is someone else's"));
  // The expiry instant itself is already too late: issued at 1,000, a certificate expires at
  // 1,209,601,000 and is last accepted at 1,209,600,999.
  if (body->expires_ms <= now_ms) {
    return fail(std::string(
        "that Game Master certificate has run out (open Qev Casino on the home server to renew it)"));
  }
  return std::move(*body);
}

}  // namespace qev::conn
