/*
 * Issues Game Master certificates with a P-256 and an Ed25519 key and checks what the verifier
 * accepts. issue_gm_cert() signs a label followed by a JSON payload; verify_gm_cert() takes the
 * result with an anchor, the expected member and the time, and gives back the contents or an error
 * text. The anchor is the SHA-256 of the issuer's certificate, and a last test covers where a
 * server gets its own. Time is passed in as a number, so expiry is tested without waiting.
 */
#include "server/conn/gm_cert.hpp"

#include <gtest/gtest.h>

#include <map>

#include "../directory/keys.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "server/directory/signer.hpp"

namespace qev::conn {
namespace {

using directory::testing::make_key_pair;
using directory::testing::p256_signer;
using records::GmRole;

constexpr std::uint64_t kNow = 1'700'000'000'000;
const std::string kUid = "member-one";

// The hash is taken over the decoded certificate, not its base64url text. The signer's text must
// decode, since the result is used unchecked.
GmAnchor anchor_of(const directory::ServerSigner& signer) {
  return crypto::sha256(*encoding::base64url_decode(signer.cert));
}

const directory::ServerSigner& ed25519_signer() {
  // Made once and kept, so that a certificate issued in a test and the anchor computed for it come
  // from the same key.
  static const directory::ServerSigner signer = [] {
    const auto pair = make_key_pair(GNUTLS_PK_EDDSA_ED25519, 256);
    return *directory::signing_key(pair.cert, pair.key);
  }();
  return signer;
}

TEST(GmCert, TheSignedBytesAreTheLabelAndTheCompactPayload) {
  EXPECT_EQ(kGmLabel.size(), 19u);
  EXPECT_EQ(kGmLabel.back(), '\n');
  const auto signed_ = issue_gm_cert(p256_signer(), kUid, false, GmRole::game_master, 1000);
  ASSERT_TRUE(signed_);
  // The exact text matters because these bytes are what gets signed. The expiry is the issue time
  // plus 14 days: 1000 + 14 x 86'400'000 = 1'209'601'000.
  EXPECT_EQ(signed_->payload,
            R"({"uid":"member-one","home_owner":false,"role":"game_master","issued_ms":1000,"expires_ms":1209601000})");
  std::string message(kGmLabel);
  message += signed_->payload;
  EXPECT_TRUE(directory::testing::verifies(signed_->cert, signed_->scheme, ByteView(message), signed_->sig));
}

TEST(GmCert, ACertificateIssuedWithEitherKeyVerifiesAgainstItsIssuer) {
  for (const auto* signer : {&p256_signer(), &ed25519_signer()}) {
    SCOPED_TRACE(signer->scheme);
    const auto signed_ = issue_gm_cert(*signer, kUid, true, GmRole::ambassador, kNow);
    ASSERT_TRUE(signed_);
    const auto cert = verify_gm_cert(*signed_, anchor_of(*signer), kUid, kNow);
    ASSERT_TRUE(cert) << cert.error();
    EXPECT_EQ(cert->uid, kUid);
    EXPECT_TRUE(cert->home_owner);
    EXPECT_EQ(cert->role, GmRole::ambassador);
    EXPECT_EQ(cert->expires_ms, kNow + 1'209'600'000);
  }
}

TEST(GmCert, EachCheckInItsOrder) {
  const auto good = *issue_gm_cert(p256_signer(), kUid, false, GmRole::game_master, kNow);
  const auto anchor = anchor_of(p256_signer());
  const auto other = *issue_gm_cert(ed25519_signer(), kUid, false, GmRole::game_master, kNow);
  // Changes one thing in a copy of a good certificate, so the error can be traced to that change.
  auto with = [&](auto change) {
    auto s = good;
    change(s);
    return s;
  };
  auto error_of = [&](const requests::SignedGm& s, std::string_view uid = kUid, std::uint64_t now = kNow) {
    const auto r = verify_gm_cert(s, anchor, uid, now);
    return r ? std::string("accepted") : r.error();
  };
  EXPECT_EQ(error_of(with([](auto& s) { s.cert = "*"; })), "that certificate isn't base64");
  EXPECT_EQ(error_of(with([](auto& s) { s.sig = "*"; })), "that signature isn't base64");
  // A changed payload or signature would also fail the signature check, so the "too big" answers
  // show that size is looked at earlier.
  EXPECT_EQ(error_of(with([](auto& s) { s.payload = std::string(4097, ' '); })), "that certificate is too big");
  EXPECT_EQ(error_of(with([](auto& s) { s.sig = encoding::base64url_encode(Bytes(1025, 1)); })),
            "that certificate is too big");
  // Another server's certificate is refused before its signature is looked at.
  EXPECT_EQ(error_of(other), "that certificate isn't from the Game Masters' home server");
  // An unknown scheme name and a wrong one fail differently. The upper-case spelling is not
  // recognised at all, while "ed25519" is known but does not fit this P-256 key.
  EXPECT_EQ(error_of(with([](auto& s) { s.scheme = "ECDSA-P256-SHA256"; })),
            "that certificate's signature isn't one Qev knows");
  EXPECT_EQ(error_of(with([](auto& s) { s.scheme = "ed25519"; })),
            "that Game Master certificate's signature doesn't match");
  // A space after the opening brace leaves the JSON's meaning alone, yet the signature covers
  // bytes and must fail.
  EXPECT_EQ(error_of(with([](auto& s) { s.payload.insert(1, " "); })),
            "that Game Master certificate's signature doesn't match");
  // The blank after "true" keeps the length the same, so only the signature can give the change
  // away.
  EXPECT_EQ(error_of(with([](auto& s) { s.payload.replace(s.payload.find("false"), 5, "true "); })),
            "that Game Master certificate's signature doesn't match");
  EXPECT_EQ(error_of(good, "member-two"), "that Game Master certificate is someone else's");
  // The expiry itself is already too late; one millisecond before it is the last moment accepted.
  const auto expires = kNow + kGmLifetimeMs;
  EXPECT_EQ(error_of(good, kUid, expires),
            "that Game Master certificate has run out (open Qev Casino on the home server to renew it)");
  EXPECT_EQ(error_of(good, kUid, expires - 1), "accepted");
}

TEST(GmCert, AnUnreadableCertificateOrPayload) {
  // A certificate whose fingerprint is trusted but that is no certificate.
  requests::SignedGm junk{encoding::base64url_encode(ByteView("junk")), "ed25519", "{}", ""};
  // Hashing the same junk gets it past the issuer check, so reading it as a certificate is the
  // step that fails.
  const auto junk_anchor = crypto::sha256(ByteView("junk"));
  const auto refused = verify_gm_cert(junk, junk_anchor, kUid, kNow);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("the home server's certificate can't be read: ")) << refused.error();

  // A payload that verifies but is not a certificate body.
  const std::string payload = R"({"uid":1})";
  std::string message(kGmLabel);
  message += payload;
  // Signed with the label in front, as a real one is. Otherwise the signature check would refuse
  // it before the payload's numeric uid was ever read.
  auto sig = directory::sign_with_context(p256_signer(), ByteView(message));
  ASSERT_TRUE(sig);
  const requests::SignedGm odd{sig->cert, sig->scheme, payload, sig->sig};
  const auto read = verify_gm_cert(odd, anchor_of(p256_signer()), kUid, kNow);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("that certificate can't be read: ")) << read.error();
}

// The anchor is the operator's to set; nothing else moves it.
TEST(GmCert, TheAnchorComesFromTheBuiltInValueOrTheEnvironment) {
  std::map<std::string, std::string> env;
  // Reads the map by reference, so each change to env below is seen by the next call and the
  // process's own environment stays untouched.
  const env::Lookup lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(std::string(name));
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  EXPECT_EQ(gm_home_key(lookup), decode_gm_anchor(kBuiltInGmHome));
  // Two empty results would also compare equal above, so this makes sure that the built-in value
  // really decodes.
  ASSERT_TRUE(decode_gm_anchor(kBuiltInGmHome));
  const auto mine = anchor_of(p256_signer());
  env["QEV_GM_HOME"] = encoding::base64url_encode(mine);
  EXPECT_EQ(gm_home_key(lookup), mine);
  env["QEV_GM_HOME"] = "too short";
  // A value that is set but unusable gives no anchor at all; it does not fall back to the built-in
  // one.
  EXPECT_EQ(gm_home_key(lookup), std::nullopt);
  // One byte short of a SHA-256 hash, which has 32.
  EXPECT_EQ(decode_gm_anchor(encoding::base64url_encode(Bytes(31, 1))), std::nullopt);
}

}  // namespace
}  // namespace qev::conn
