/*
 * Tests how the server signs its announcements for the home service. signing_key() turns a
 * certificate and a private key into a signer with a scheme name, signed_payload() serialises a
 * listing and signs it behind a fixed context, and sign_with_context() signs a message that
 * already carries its own. The tests check the signatures with an independent verify helper, then
 * cover the accepted key types, the error texts and the JSON that is sent.
 */
#include "server/directory/signer.hpp"

#include <gtest/gtest.h>

#include "keys.hpp"
#include "proto/encoding.hpp"

namespace qev::directory {
namespace {

using testing::KeyPair;
using testing::make_key_pair;
using testing::verifies;

// Rebuilds the signed bytes by plain joining, separately from the code under test, so a change in
// how that code joins them shows up as a failed verification.
std::string with_context(std::string_view payload) {
  return std::string(kAnnounceContext) + std::string(payload);
}

// The context is part of what gets signed, so changing its length or its closing newline would
// break every verification against the old bytes.
TEST(SignerTest, ContextIsTheAgreedTwentySixBytes) {
  EXPECT_EQ(kAnnounceContext.size(), 26u);
  EXPECT_EQ(kAnnounceContext.back(), '\n');
}

TEST(SignerTest, SignsWithEitherKindTheHomeServiceChecks) {
  struct Case {
    const char* kind;
    KeyPair pair;
    std::string_view scheme;
  } cases[] = {
      {"ECDSA P-256 (the server's own)", testing::p256_pair(), kSchemeEcdsaP256},
      {"Ed25519", make_key_pair(GNUTLS_PK_EDDSA_ED25519, 256), kSchemeEd25519},
  };
  Listing listing;
  listing.ts = 5;
  listing.host = "example.org";
  listing.port = 7766;
  // The quotes make the payload need JSON escaping, so the comparison with to_json() also covers
  // escaped text.
  listing.name = "Den \"of\" cards";
  listing.members = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto signer = signing_key(c.pair.cert, c.pair.key);
    ASSERT_TRUE(signer) << signer.error();
    EXPECT_EQ(signer->scheme, c.scheme);
    EXPECT_EQ(signer->cert, encoding::base64url_encode(c.pair.cert));

    auto body = signed_payload(*signer, listing);
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(body->cert, signer->cert);
    EXPECT_EQ(body->scheme, c.scheme);
    EXPECT_EQ(body->payload, to_json(listing));
    // The context and the payload, nothing between or around them.
    EXPECT_TRUE(verifies(body->cert, body->scheme, with_context(body->payload), body->sig));
    // Leaving the context out, or putting a zero byte between it and the payload, must break the
    // signature. The second check would catch a string terminator being signed along with the
    // context.
    EXPECT_FALSE(verifies(body->cert, body->scheme, body->payload, body->sig));
    EXPECT_FALSE(verifies(body->cert, body->scheme,
                          std::string(kAnnounceContext) + std::string(1, '\0') + body->payload,
                          body->sig));
  }
}

TEST(SignerTest, EcdsaSignatureIsDer) {
  auto body = signed_payload(testing::p256_signer(), Listing{});
  ASSERT_TRUE(body);
  auto sig = encoding::base64url_decode(body->sig);
  // The smallest possible encoding is 8 bytes: a 2-byte header and two integers of 3 bytes each.
  // Checking this first also keeps the indexing below in range.
  ASSERT_TRUE(sig);
  // SEQUENCE { INTEGER r, INTEGER s }: at most 72 bytes for P-256.
  ASSERT_GE(sig->size(), 8u);
  // Each integer takes at most 2 header bytes, 32 value bytes and a leading zero that keeps it
  // positive, so 2 + 2 * 35 = 72.
  EXPECT_LE(sig->size(), 72u);
  EXPECT_EQ((*sig)[0], 0x30);
  // The second byte is the length of what follows the two header bytes. At 70 or less it fits
  // DER's one-byte form.
  EXPECT_EQ((*sig)[1], sig->size() - 2);
}

TEST(SignerTest, Ed25519SignatureIsSixtyFourBytes) {
  const KeyPair pair = make_key_pair(GNUTLS_PK_EDDSA_ED25519, 256);
  auto signer = signing_key(pair.cert, pair.key);
  ASSERT_TRUE(signer);
  auto sig = signer->signer->sign("abc");
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->size(), 64u);
}

// Despite its name, the function adds no context. The signature verifies over the message alone,
// so the caller has to put the context in front.
TEST(SignerTest, SignWithContextSignsTheBytesAsTheyAre) {
  const ServerSigner& signer = testing::p256_signer();
  const std::string message = "pom kqak kfqkkw h2\n{\"x\":1}";
  auto signed_ = sign_with_context(signer, message);
  ASSERT_TRUE(signed_);
  EXPECT_EQ(signed_->cert, signer.cert);
  EXPECT_EQ(signed_->scheme, signer.scheme);
  EXPECT_TRUE(verifies(signed_->cert, signed_->scheme, message, signed_->sig));
}

// The curve matters as well as the algorithm: P-384 is ECDSA too and is still refused. The chain
// is a single sentence because these keys were read successfully and there is no underlying cause
// to append.
TEST(SignerTest, RefusesKeysTheHomeServiceCannotCheck) {
  struct Case {
    const char* kind;
    KeyPair pair;
  } cases[] = {
      {"RSA", make_key_pair(GNUTLS_PK_RSA, 2048)},
      {"ECDSA P-384", make_key_pair(GNUTLS_PK_ECDSA,
                                    GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP384R1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto signer = signing_key(c.pair.cert, c.pair.key);
    ASSERT_FALSE(signer);
    EXPECT_EQ(signer.error().chain(), "the server's key isn't one qev.link can check");
  }
}

// An unreadable key is reported differently from an unsupported one: a general message with
// exactly one cause, which must not be empty. The certificate is a good one, so the key alone is
// at fault.
TEST(SignerTest, UnreadableKeyNamesTheCause) {
  for (std::string_view key : {std::string_view(""), std::string_view("not a key at all")}) {
    auto signer = signing_key(testing::p256_pair().cert, key);
    ASSERT_FALSE(signer);
    EXPECT_EQ(signer.error().message(), "reading the server's key");
    ASSERT_EQ(signer.error().causes().size(), 1u);
    EXPECT_FALSE(signer.error().causes()[0].empty());
  }
}

TEST(SignerTest, SigningErrorText) {
  EXPECT_EQ(signing_error("the key went away").chain(), "signing: the key went away");
}

TEST(SignerTest, SignedAnnounceJsonKeepsItsOrderAndCarriesThePayloadAsText) {
  // The payload travels as a JSON string, not as a nested object, so the receiver gets back the
  // exact bytes that were signed. Its quotes are therefore escaped a second time: a\"b inside the
  // payload becomes a\\\"b in the body.
  const SignedAnnounce body{"Y2VydA", "ed25519", R"({"ts":1,"name":"a\"b"})", "c2ln"};
  EXPECT_EQ(to_json(body),
            R"({"cert":"Y2VydA","scheme":"ed25519","payload":"{\"ts\":1,\"name\":\"a\\\"b\"}","sig":"c2ln"})");
}

}  // namespace
}  // namespace qev::directory
