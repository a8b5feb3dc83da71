/*
 * Loads the server's TLS key through GnuTLS and signs bytes with it. signing_key imports the key,
 * settles once which algorithm fits it and keeps both in a GnutlsSigner, so signing later makes no
 * choice of its own. signed_payload puts the announcement context in front of the JSON and goes
 * through sign_with_context, which signs and encodes. GnuTLS failures come back as Result errors
 * that carry its own text.
 */
#include "server/directory/signer.hpp"

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>


#include "base/mutex.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"
#include "proto/vanity.hpp"
#include "quic/detail/gnutls.hpp"

namespace qev::directory {
namespace {

using quic::detail::Datum;
using quic::detail::GnutlsPtr;
using PrivateKey = GnutlsPtr<gnutls_privkey_t, gnutls_privkey_deinit>;

// Borrows `bytes` without copying, so they must stay alive while GnuTLS uses the datum; the
// const_cast is needed because gnutls_datum_t has a non-const pointer.
gnutls_datum_t datum_of(ByteView bytes) {
  return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())};
}

class GnutlsSigner final : public Signer {
 public:
  GnutlsSigner(PrivateKey key, gnutls_sign_algorithm_t algorithm, std::string_view scheme)
      : key_(std::move(key)), algorithm_(algorithm), scheme_(scheme) {}

  std::string_view scheme() const override { return scheme_; }

  Result<Bytes, std::string> sign(ByteView message) const override {
    const gnutls_datum_t data = datum_of(message);
    Datum sig;
    int rv;
    {
      // GnuTLS makes no promise about one key signing on two threads at once.
      MutexLock lock(mu_);
      rv = gnutls_privkey_sign_data2(key_.get(), algorithm_, 0, &data, &sig.d);
    }
    if (rv < 0) return fail(std::string(gnutls_strerror(rv)));
    return sig.bytes();
  }

 private:
  mutable Mutex mu_{LockRank::signing_key};
  PrivateKey key_ QEV_GUARDED_BY(mu_);
  gnutls_sign_algorithm_t algorithm_;
  // A view, not a copy: it must point at text that lives as long as the signer, as the kScheme
  // constants passed by signing_key do.
  std::string_view scheme_;
};

Error key_error(int rv) {
  return Error(gnutls_strerror(rv)).context("reading the server's key");
}

}  // namespace

std::string to_json(const SignedAnnounce& body) { return json::to_json(body); }

Error signing_error(std::string_view signer_error) {
  return Error("signing: " + std::string(signer_error));
}

Result<ServerSigner> signing_key(ByteView cert_der, ByteView key_der) {
  gnutls_x509_privkey_t raw_x509 = nullptr;
  if (int rv = gnutls_x509_privkey_init(&raw_x509); rv < 0) return fail(key_error(rv));
  // Owns the handle from here, so that the early returns below free it.
  quic::detail::X509Key x509(raw_x509);
  const gnutls_datum_t der = datum_of(key_der);
  if (int rv = gnutls_x509_privkey_import_pkcs8(raw_x509, &der, GNUTLS_X509_FMT_DER, nullptr,
                                                GNUTLS_PKCS_PLAIN);
      rv < 0)
    return fail(key_error(rv));

  gnutls_privkey_t raw_key = nullptr;
  if (int rv = gnutls_privkey_init(&raw_key); rv < 0) return fail(key_error(rv));
  PrivateKey key(raw_key);
  // With AUTO_RELEASE the new key frees the X.509 key along with itself, but only once the import
  // has worked. So x509 lets go after the check: earlier would leak on failure, not at all would
  // free it twice.
  if (int rv = gnutls_privkey_import_x509(raw_key, raw_x509, GNUTLS_PRIVKEY_IMPORT_AUTO_RELEASE);
      rv < 0)
    return fail(key_error(rv));
  (void)x509.release();  // owned by `key` from here on

  // ECDSA on P-256 first, Ed25519 second; nothing else can be checked by the
  // home service.
  gnutls_sign_algorithm_t algorithm = GNUTLS_SIGN_UNKNOWN;
  std::string_view scheme;
  const int pk = gnutls_privkey_get_pk_algorithm(raw_key, nullptr);
  if (pk == GNUTLS_PK_ECDSA) {
    gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
    // Asks for the curve alone, since the key type says ECDSA whatever the curve. A P-384 key,
    // say, leaves `algorithm` unknown and is refused below.
    if (gnutls_privkey_export_ecc_raw2(raw_key, &curve, nullptr, nullptr, nullptr, 0) >= 0 &&
        curve == GNUTLS_ECC_CURVE_SECP256R1) {
      algorithm = GNUTLS_SIGN_ECDSA_SECP256R1_SHA256;
      scheme = kSchemeEcdsaP256;
    }
  } else if (pk == GNUTLS_PK_EDDSA_ED25519) {
    algorithm = GNUTLS_SIGN_EDDSA_ED25519;
    scheme = kSchemeEd25519;
  }
  if (algorithm == GNUTLS_SIGN_UNKNOWN)
    return fail(Error("the server's key isn't one " + std::string(kHomeHost) + " can check"));

  ServerSigner out;
  out.cert = encoding::base64url_encode(cert_der);
  out.scheme = std::string(scheme);
  out.signer = std::make_shared<GnutlsSigner>(std::move(key), algorithm, scheme);
  return out;
}

Result<ContextSignature> sign_with_context(const ServerSigner& signer, ByteView bytes) {
  auto sig = signer.signer->sign(bytes);
  if (!sig) return fail(signing_error(sig.error()));
  return ContextSignature{signer.cert, signer.scheme, encoding::base64url_encode(*sig)};
}

Result<SignedAnnounce> signed_payload(const ServerSigner& signer, const Listing& listing) {
  std::string payload = to_json(listing);
  std::string message(kAnnounceContext);
  message += payload;
  // The context is signed but not sent; `payload` goes out as the very text that was signed, since
  // writing the JSON anew could change bytes and spoil the signature.
  auto signed_ = sign_with_context(signer, message);
  if (!signed_) return fail(std::move(signed_).error());
  return SignedAnnounce{std::move(signed_->cert), std::move(signed_->scheme), std::move(payload),
                        std::move(signed_->sig)};
}

}  // namespace qev::directory
