/*
 * Pins hashing, signed byte layouts, Ed25519 signatures and public key parsing to exact bytes.
 * Expected values are known test vectors or messages put together by hand with concat, so a
 * changed label, length field or byte order fails here. The strictness tests call libsodium
 * directly to build signatures and keys that fit the curve equation yet must be refused. Later
 * tests join the layers: a layout function's output is signed by a SigningKey and handed to the
 * matching verify function.
 */
#include "proto/crypto.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "proto/encoding.hpp"

namespace qev::crypto {
namespace {

using encoding::base64url_encode;
using encoding::hex_lower;

// Two digits make one byte, the first being the high half: "9d" gives 9 << 4 | 13 = 0x9D. A lone
// last digit is left out by the i + 1 bound.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(encoding::hex_digit_value(hex[i]) << 4 |
                                            encoding::hex_digit_value(hex[i + 1])));
  }
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
  // Zero-initialised so that a short text fills just the front: "01" becomes byte 1 followed by
  // zeros, which as a little-endian key means y = 1. The text must not hold more than N bytes.
  std::array<std::uint8_t, N> out{};
  const Bytes b = from_hex(hex);
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes out;
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(Sha256, HashesPartsAsOneStream) {
  EXPECT_EQ(hex_lower(sha256(std::string_view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex_lower(sha256(std::string_view())),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Part borders and empty parts leave no trace: "a", "" and "bc" hash like "abc".
  EXPECT_EQ(sha256({std::string_view("a"), std::string_view(), Bytes{'b', 'c'}}),
            sha256(std::string_view("abc")));
  // finish() must leave the object ready for a new message. If "ab" stayed in the state, the
  // second round would hash "ababc".
  Sha256 h;
  h.update(std::string_view("ab"));
  (void)h.finish();
  EXPECT_EQ(h.update(std::string_view("abc")).finish(), sha256(std::string_view("abc")));
  EXPECT_EQ(my_submissions_digest(), sha256(std::string_view("vorne-my-submissions-v1")));
}

TEST(SignedLayouts, LoginIsLabelNonceExporterAndBareId) {
  Block32 nonce, exporter;
  nonce.fill(0x01);
  exporter.fill(0x02);
  const std::string id(43, 'A');
  const Bytes m = login_message(nonce, exporter, id);
  // 17 + 32 + 2 + 32 + 43 = 126. The 14-character label ends in a NUL at index 14, and a two-byte
  // big-endian length stands before the nonce and the exporter, with low bytes at 16 and 50. The
  // id comes last and has no length.
  ASSERT_EQ(m.size(), 126u);
  const Bytes expected = concat({std::string_view("vorne-login-v1\0\0\x20", 17), nonce,
                                 std::string_view("\0\x20", 2), exporter, id});
  EXPECT_EQ(m, expected);
  EXPECT_EQ(m[14], 0);
  EXPECT_EQ(m[16], 32);
  EXPECT_EQ(m[50], 32);
}

TEST(SignedLayouts, FixedLayoutsMatchTheirByteTables) {
  PublicKey key;
  key.fill(0xAB);
  const Bytes session = session_key_message(5, key);
  // 21 label characters, a NUL, 8 bytes of number and 32 of key make 62. The number is big-endian,
  // so its top byte lands at index 22.
  ASSERT_EQ(session.size(), 62u);
  EXPECT_EQ(session, concat({std::string_view("vorne-e2ee-session-v1\0\0\0\0\0\0\0\0\x05", 30), key}));
  EXPECT_EQ(session_key_message(0x0102030405060708ULL, key)[22], 0x01);

  const Bytes mk = message_key_message(key);
  ASSERT_EQ(mk.size(), 51u);
  EXPECT_EQ(mk, concat({std::string_view("qev-message-key-v1\0", 19), key}));

  Block32 nonce, exporter;
  nonce.fill(1);
  exporter.fill(2);
  Digest digest;
  digest.fill(3);
  const std::string author(43, 'B');
  const auto sub = submission_message(nonce, exporter, author, digest);
  ASSERT_TRUE(sub.has_value());
  ASSERT_EQ(sub->size(), 167u);
  EXPECT_EQ(*sub, concat({std::string_view("vorne-submission-v1\0\0\x20", 22), nonce,
                          std::string_view("\0\x20", 2), exporter, std::string_view("\0\x2b", 2),
                          author, std::string_view("\0\x20", 2), digest}));

  const auto vouch = vouch_message("ab", "xyz");
  ASSERT_TRUE(vouch.has_value());
  // The literal is split after \x02 because a hex escape swallows the hex digits that follow, here
  // the letters a and b. The explicit length keeps the NUL bytes in the string.
  EXPECT_EQ(text_of(*vouch), std::string("vorne-vouch-v1\0\0\x02" "ab\0\x03xyz", 15 + 2 + 2 + 2 + 3));
}

TEST(SignedLayouts, PartsLongerThan65535BytesAreRefusedNotWrapped) {
  // 65535 is the largest length that two bytes can hold. For 65536 the field would wrap to 0 and
  // misstate the part, so the layout functions return no message at all.
  const std::string at_limit(65535, 'x');
  const std::string over(65536, 'x');
  const auto ok = vouch_message(at_limit, "y");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)[15], 0xFF);
  EXPECT_EQ((*ok)[16], 0xFF);
  EXPECT_FALSE(vouch_message("y", over).has_value());
  EXPECT_FALSE(vouch_message(over, "y").has_value());
  Block32 zero{};
  EXPECT_FALSE(submission_message(zero, zero, over, zero).has_value());
  EXPECT_TRUE(submission_message(zero, zero, at_limit, zero).has_value());
}

// RFC 8032 section 7.1, tests 1 and 2.
TEST(Ed25519, SignsAndVerifiesTheStandardVectors) {
  struct Case {
    std::string seed, pub, message, sig;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
  };
  // Ed25519 signing is deterministic: the same seed and message give the same 64 bytes, so they
  // can be compared with the published signature.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pub);
    SigningKey key(array_from_hex<32>(c.seed));
    EXPECT_EQ(hex_lower(key.public_key()), c.pub);
    const Bytes message = from_hex(c.message);
    const Signature sig = key.sign(message);
    EXPECT_EQ(hex_lower(sig), c.sig);
    const std::string key_text = base64url_encode(key.public_key());
    EXPECT_TRUE(verify_signature(key_text, message, sig));
    Bytes tampered = message;
    // Appending a byte also alters the empty message of the first case, where there is no bit to
    // flip.
    tampered.push_back(0);
    EXPECT_FALSE(verify_signature(key_text, tampered, sig));
    EXPECT_FALSE(verify_signature(key_text, message, ByteView(sig.data(), 63)));
    Bytes longer(sig.begin(), sig.end());
    longer.push_back(0);
    EXPECT_FALSE(verify_signature(key_text, message, longer));
  }
}

// Test helpers for forging signatures whose cofactorless equation holds.
std::array<std::uint8_t, 32> reduce(ByteView wide64) {
  // libsodium reads 64 little-endian bytes here and writes their value modulo the group order L,
  // so the view must not be shorter.
  std::array<std::uint8_t, 32> out;
  crypto_core_ed25519_scalar_reduce(out.data(), wide64.data());
  return out;
}

TEST(Ed25519, VerificationIsStrict) {
  ensure_sodium();
  const std::string msg = "hello";
  SigningKey key(array_from_hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  const Signature good = key.sign(msg);
  const PublicKey& a = key.public_key();

  // s + L satisfies the same equation but is not canonical.
  const auto order = array_from_hex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  // Adds L to s, which fills bytes 32 to 63 in little-endian order. v can reach 255 + 255 + 1 =
  // 511, so the low byte is stored and the ninth bit is carried to the next byte.
  Signature high_s = good;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned v = high_s[32 + i] + order[i] + carry;
    high_s[32 + i] = static_cast<std::uint8_t>(v);
    carry = v >> 8;
  }
  // s is below L, and L is just above 2^252, so the sum fits in 256 bits.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verify_signature(a, msg, high_s));

  // R = identity (small order) with s = k * a, so that [s]B - [k]A = R.
  std::array<std::uint8_t, 64> h;
  // Rebuilds the private scalar of key from the same seed: the first half of its SHA-512 hash with
  // the low three bits and the top bit cleared and the next one set. The scalar is then
  // zero-extended, as reduce wants 64 bytes.
  const auto seed = array_from_hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  crypto_hash_sha512(h.data(), seed.data(), seed.size());
  h[0] &= 248;
  h[31] &= 127;
  h[31] |= 64;
  std::array<std::uint8_t, 64> wide{};
  std::copy(h.begin(), h.begin() + 32, wide.begin());
  const auto secret_scalar = reduce(wide);
  PublicKey identity{};
  identity[0] = 1;
  // k hashes R, A and the message in the order a verifier uses. With another order the equation
  // would not hold, and the refusal below would say nothing about R.
  std::array<std::uint8_t, 64> k_hash;
  crypto_hash_sha512_state st;
  crypto_hash_sha512_init(&st);
  crypto_hash_sha512_update(&st, identity.data(), 32);
  crypto_hash_sha512_update(&st, a.data(), 32);
  crypto_hash_sha512_update(&st, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
  crypto_hash_sha512_final(&st, k_hash.data());
  const auto k = reduce(k_hash);
  Signature small_r;
  std::copy(identity.begin(), identity.end(), small_r.begin());
  crypto_core_ed25519_scalar_mul(small_r.data() + 32, k.data(), secret_scalar.data());
  EXPECT_FALSE(verify_signature(a, msg, small_r));

  // Key A = identity, R = identity, s = 0: [0]B - [k]A = identity = R.
  Signature zero_sig{};
  zero_sig[0] = 1;
  const std::string identity_text = base64url_encode(identity);
  // The key text has to parse, otherwise the refusal below could come from decoding instead of
  // from the small-order check.
  ASSERT_TRUE(parse_public_key(identity_text).has_value());
  EXPECT_FALSE(verify_signature(identity_text, msg, zero_sig));
}

TEST(PublicKeys, AcceptCurvePointsOnly) {
  SigningKey key(array_from_hex<32>("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
  const std::string good = base64url_encode(key.public_key());

  // A + (0, -1): on the curve but outside the prime-order subgroup.
  PublicKey mixed;
  const auto order2 = array_from_hex<32>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  // Mind the return values: add gives 0 for success, while is_valid_point gives 0 for a point it
  // refuses.
  ASSERT_EQ(crypto_core_ed25519_add(mixed.data(), key.public_key().data(), order2.data()), 0);
  ASSERT_EQ(crypto_core_ed25519_is_valid_point(mixed.data()), 0);

  struct Case {
    std::string name;
    std::string text;
    bool point;
  };
  // A key is y in little-endian form with the sign of x in the top bit. Small and mixed orders are
  // accepted. Refused are values of y that are not below p = 2^255 - 19, a set sign bit where x is
  // 0, and y = 2, which no curve point has.
  const Case cases[] = {
      {"member key", good, true},
      {"padded", good + "=", true},
      {"identity (small order)", base64url_encode(array_from_hex<32>("01")), true},
      {"order two", base64url_encode(order2), true},
      {"mixed order", base64url_encode(mixed), true},
      {"y = 3", base64url_encode(array_from_hex<32>("03")), true},
      {"y = 2 is no point", base64url_encode(array_from_hex<32>("02")), false},
      {"all 0xFF", base64url_encode(Bytes(32, 0xFF)), false},
      {"y = p", base64url_encode(array_from_hex<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")), false},
      {"y = 1, negative zero", base64url_encode(array_from_hex<32>("0100000000000000000000000000000000000000000000000000000000000080")), false},
      {"y = p-1, negative zero", base64url_encode(Bytes{0xEC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
      {"31 bytes", base64url_encode(Bytes(31, 0)), false},
      {"33 bytes", base64url_encode(Bytes(33, 0)), false},
      {"not base64url", good.substr(0, 42) + "+", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_public_key(c.text).has_value(), c.point);
    // valid_public_key is stricter than parsing: the padded text decodes to a point but has 44
    // characters, not 43.
    EXPECT_EQ(valid_public_key(c.text), c.point && c.text.size() == 43);
  }
}

// Verifying with a key text decodes the key once, in libsodium's strict
// check: it must refuse every key that parse_public_key refuses, even where a
// lax check would accept the signature (R = identity, s = 0 verifies for the
// identity key under any message).
TEST(Ed25519, VerifyingAKeyTextRefusesWhatParsingRefuses) {
  ensure_sodium();
  const std::string msg = "hello";
  SigningKey key(array_from_hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  Signature identity_forgery{};
  identity_forgery[0] = 1;
  const Signature sigs[] = {key.sign(msg), identity_forgery};
  const std::string keys[] = {
      base64url_encode(key.public_key()),
      base64url_encode(array_from_hex<32>("01")),  // identity
      // identity and the point of order two with their sign bits set
      base64url_encode(array_from_hex<32>("0100000000000000000000000000000000000000000000000000000000000080")),
      base64url_encode(array_from_hex<32>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")),
      // y = p + 1 and y = p: the identity and (sqrt(-1), 0) not canonical
      base64url_encode(array_from_hex<32>("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")),
      base64url_encode(array_from_hex<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")),
      base64url_encode(array_from_hex<32>("02")),  // no point
      base64url_encode(Bytes(32, 0xFF)),
  };
  for (const std::string& text : keys) {
    SCOPED_TRACE(text);
    const auto parsed = parse_public_key(text);
    for (const Signature& sig : sigs) {
      // The text overload must agree with parsing first and verifying the decoded key afterwards.
      // The && keeps an empty result from being dereferenced.
      EXPECT_EQ(verify_signature(text, msg, sig), parsed && verify_signature(*parsed, msg, sig));
    }
  }
  // At least one pair must verify, or the comparison above would also hold if both sides refused
  // everything.
  EXPECT_TRUE(verify_signature(keys[0], msg, sigs[0]));
}

TEST(Checks, SessionKeyAndVouchVerifyTheirLayouts) {
  SigningKey member(array_from_hex<32>("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"));
  SigningKey other(array_from_hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
  const std::string id = base64url_encode(member.public_key());
  const std::string other_id = base64url_encode(other.public_key());

  PublicKey session_key;
  session_key.fill(7);
  const Signature s = member.sign(session_key_message(9, session_key));
  EXPECT_TRUE(verify_session_key(id, 9, session_key, s));
  EXPECT_FALSE(verify_session_key(id, 10, session_key, s));
  EXPECT_FALSE(verify_session_key(other_id, 9, session_key, s));

  const Signature v = member.sign(*vouch_message(id, other_id));
  EXPECT_TRUE(verify_vouch(id, other_id, v));
  EXPECT_FALSE(verify_vouch(other_id, id, v));
  // A self-vouch fails even when its signature is genuine.
  const Signature self = member.sign(*vouch_message(id, id));
  EXPECT_FALSE(verify_vouch(id, id, self));
  // vouch_message gives no message for a part above 65535 bytes, so the check must answer false
  // here.
  EXPECT_FALSE(verify_vouch(id, std::string(70000, 'x'), v));
}

TEST(SigningKey, GeneratedKeysDifferAndMovesKeepTheKey) {
  SigningKey a = SigningKey::generate();
  SigningKey b = SigningKey::generate();
  EXPECT_NE(a.public_key(), b.public_key());
  const PublicKey pub = a.public_key();
  SigningKey moved(std::move(a));
  EXPECT_EQ(moved.public_key(), pub);
  EXPECT_TRUE(verify_signature(pub, "m", moved.sign("m")));
}

}  // namespace
}  // namespace qev::crypto
