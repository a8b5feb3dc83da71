// Signing announcements with the server's TLS key, so that the home service
// can tell that an announcement comes from the server whose certificate
// fingerprint the invite links carry.
//
// The signed bytes of an announcement are kAnnounceContext followed directly
// by the payload text (no zero byte, no lengths). An ECDSA P-256 key signs
// with SHA-256 in the DER form that TLS 1.3 uses; an Ed25519 key gives the
// 64-byte signature.
//
// Thread safety: a Signer may be used from any number of threads at once;
// the other types are plain data.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "proto/json/schema.hpp"
#include "server/directory/listing.hpp"

namespace qev::directory {

// The 26-byte context in front of every announcement's payload.
inline constexpr std::string_view kAnnounceContext = "wse yrnwspkcn qmwssktv e8\n";

inline constexpr std::string_view kSchemeEd25519 = "ed25519";
inline constexpr std::string_view kSchemeEcdsaP256 = "ecdsa-p256-sha256";

// The server's private key, loaded once.
class Signer {
 public:
  virtual ~Signer() = default;
  // kSchemeEd25519 or kSchemeEcdsaP256.
  virtual std::string_view scheme() const = 0;
  // The signature over `message` as it stands. Error: the TLS layer's text.
  virtual Result<Bytes, std::string> sign(ByteView message) const = 0;
};

// The server's key ready for signing, with the certificate that names it.
struct ServerSigner {
  std::string cert;  // the TLS certificate (DER), unpadded base64url
  std::shared_ptr<const Signer> signer;
  std::string scheme;  // the signer's scheme
};

// The body that is posted to the home service.
struct SignedAnnounce {
  std::string cert;
  std::string scheme;
  std::string payload;  // the Listing's JSON text
  std::string sig;      // unpadded base64url

  bool operator==(const SignedAnnounce&) const = default;

  static constexpr auto schema = json::record("SignedAnnounce",
      json::field<&SignedAnnounce::cert>("cert"), json::field<&SignedAnnounce::scheme>("scheme"),
      json::field<&SignedAnnounce::payload>("payload"), json::field<&SignedAnnounce::sig>("sig"));
};

std::string to_json(const SignedAnnounce& body);

// A signature over bytes that carry their own context, with copies of the
// certificate and scheme; the caller adds its payload.
struct ContextSignature {
  std::string cert;
  std::string scheme;
  std::string sig;  // unpadded base64url
};

// Loads the server's key from its certificate (DER) and PKCS#8 private key
// (DER). Errors: "reading the server's key" with the TLS layer's error as its
// cause; "the server's key isn't one qev.link can check" for a key that is
// neither ECDSA P-256 nor Ed25519 (RSA, another curve).
[[nodiscard]] Result<ServerSigner> signing_key(ByteView cert_der, ByteView key_der);

// The signed body for `listing`. Error: signing_error().
[[nodiscard]] Result<SignedAnnounce> signed_payload(const ServerSigner& signer,
                                                    const Listing& listing);

// Signs `bytes` as they are (the caller puts its own context in front, as
// Game Master certificates do). Error: signing_error().
[[nodiscard]] Result<ContextSignature> sign_with_context(const ServerSigner& signer,
                                                         ByteView bytes);

// "signing: " and the signer's error.
Error signing_error(std::string_view signer_error);

}  // namespace qev::directory
