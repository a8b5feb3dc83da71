/*
 * Pins which sealed messages, new shares and message keys are accepted. The two shape tables start
 * from a well-formed value, alter it through a small function and compare the verdict, so a
 * failure points at one rule. Keys, nonces and ciphertexts come from fixed seeds and fill bytes,
 * so no input is random. Message keys are tested with signatures made on the spot, because there
 * the verdict depends on who signed what.
 */
#include "proto/sealed.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"

namespace qev::sealed {
namespace {

using encoding::base64url_encode;

// The seed is one byte repeated, so the same n gives the same key: key_of(1) inside a test is the
// owner behind kOwner, and key_of(2) the one behind kOther.
crypto::SigningKey key_of(std::uint8_t n) {
  crypto::Block32 seed{};
  seed.fill(n);
  return crypto::SigningKey(seed);
}

std::string b64(std::size_t n, std::uint8_t fill = 0x5A) { return base64url_encode(Bytes(n, fill)); }

const std::string kOwner = base64url_encode(key_of(1).public_key());
const std::string kOther = base64url_encode(key_of(2).public_key());
const std::string kNotAPoint = b64(32, 0xFF);

// The same text with the stray low bits of its last symbol set: a 64-byte
// signature ends in a two-symbol tail whose last symbol carries four bits
// that no byte uses. A lax decoder would give the same bytes; ours refuses.
std::string with_stray_bits(std::string text) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // For 64 bytes of 0x5A the last symbol is g, index 32, and 32 | 1 gives 33, h. The change is
  // certain only when the index is even, as in an unpadded 64-byte signature. The text must not be
  // empty and must end in a symbol of the alphabet.
  text.back() = kAlphabet[kAlphabet.find(text.back()) | 1];
  return text;
}

// 17 bytes is the shortest ciphertext the table accepts: 16 is refused.
Sealed good_sealed() { return {{kOwner, b64(12)}, b64(12), b64(17), b64(64)}; }
NewShare good_share() { return {{kOwner, b64(12)}, kOther, b64(12), b64(48)}; }

// Padding is judged by field: a trailing = is refused in the owner and the key id, while a padded
// nonce passes because it still decodes to 12 bytes.
TEST(ValidSealed, ChecksEachPartOfTheShape) {
  struct Case {
    const char* what;
    std::function<void(Sealed&)> change;
    bool valid;
  } cases[] = {
      {"well formed", [](Sealed&) {}, true},
      {"owner with a trailing =", [](Sealed& s) { s.key.owner += "="; }, false},
      {"owner not a curve point", [](Sealed& s) { s.key.owner = kNotAPoint; }, false},
      {"owner empty", [](Sealed& s) { s.key.owner.clear(); }, false},
      {"key id padded to 18 characters", [](Sealed& s) { s.key.id += "=="; }, false},
      {"key id of 9 bytes", [](Sealed& s) { s.key.id = b64(9); }, false},
      {"key id outside the alphabet", [](Sealed& s) { s.key.id[3] = '+'; }, false},
      {"nonce padded still decodes to 12", [](Sealed& s) { s.nonce += "="; }, true},
      {"nonce of 11 bytes", [](Sealed& s) { s.nonce = b64(11); }, false},
      {"signature of 63 bytes", [](Sealed& s) { s.sig = b64(63); }, false},
      {"signature of 65 bytes", [](Sealed& s) { s.sig = b64(65); }, false},
      {"signature with stray bits", [](Sealed& s) { s.sig = with_stray_bits(s.sig); }, false},
      {"ciphertext empty", [](Sealed& s) { s.ct.clear(); }, false},
      {"ciphertext of 16 bytes", [](Sealed& s) { s.ct = b64(16); }, false},
      {"ciphertext at the length limit", [](Sealed& s) { s.ct = b64(36'864); }, true},
      {"ciphertext of 49,153 characters", [](Sealed& s) { s.ct = b64(36'864) + "A"; }, false},
      {"ciphertext over the limit though it decodes",
       [](Sealed& s) { s.ct = b64(36'866); }, false},
      {"ciphertext that does not decode", [](Sealed& s) { s.ct = b64(30) + "+"; }, false},
  };
  // 36,864 bytes encode to 36,864 / 3 * 4 = 49,152 characters. If the limit moves, this stops the
  // test before the edge cases check the wrong length. Two bytes more give 49,155 characters,
  // which decode but are too long.
  ASSERT_EQ(b64(36'864).size(), kMaxSealedCt);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh value for each case, so that one change doesn't carry over into the next.
    Sealed s = good_sealed();
    c.change(s);
    EXPECT_EQ(valid_sealed(s), c.valid);
  }
}

TEST(ValidNewShare, ChecksEachPartOfTheShape) {
  struct Case {
    const char* what;
    std::function<void(NewShare&)> change;
    bool valid;
  } cases[] = {
      {"well formed", [](NewShare&) {}, true},
      {"owner not a key", [](NewShare& s) { s.key.owner = kNotAPoint; }, false},
      {"key id padded", [](NewShare& s) { s.key.id += "=="; }, false},
      {"recipient padded", [](NewShare& s) { s.to += "="; }, false},
      {"recipient not a key", [](NewShare& s) { s.to = kNotAPoint; }, false},
      {"nonce of 13 bytes", [](NewShare& s) { s.nonce = b64(13); }, false},
      {"ciphertext of 47 bytes", [](NewShare& s) { s.ct = b64(47); }, false},
      {"ciphertext of 49 bytes", [](NewShare& s) { s.ct = b64(49); }, false},
      {"ciphertext padded still 48 bytes", [](NewShare& s) { s.ct += "=="; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NewShare s = good_share();
    c.change(s);
    EXPECT_EQ(valid_new_share(s), c.valid);
  }
}

TEST(VerifyMessageKey, GivesTheKeyOnlyForTheOwnersSignature) {
  const auto user = key_of(1);
  const auto other = key_of(2);
  const Bytes published(32, 0x42);
  // The signature covers the output of message_key_message, not the bare key bytes.
  auto message = [&] {
    crypto::PublicKey k;
    std::copy(published.begin(), published.end(), k.begin());
    return crypto::message_key_message(k);
  }();
  const std::string sig = base64url_encode(user.sign(message));
  const std::string key_text = base64url_encode(published);

  auto ok = verify_message_key({kOwner, key_text, sig});
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(std::equal(ok->begin(), ok->end(), published.begin()));

  // Each entry breaks one link between user, key and signature. In the second, sig is still the
  // first user's genuine signature, but it doesn't verify under the key of the user now named.
  struct Case {
    const char* what;
    MessageKey k;
  } refused[] = {
      {"signed by another member", {kOwner, key_text, base64url_encode(other.sign(message))}},
      {"claimed by another member", {kOther, key_text, sig}},
      {"key of 31 bytes", {kOwner, b64(31), sig}},
      {"signature of 63 bytes", {kOwner, key_text, b64(63)}},
      {"the signature with stray bits", {kOwner, key_text, with_stray_bits(sig)}},
      {"user not a key", {kNotAPoint, key_text, sig}},
      {"user empty", {"", key_text, sig}},
      {"another key under the signature", {kOwner, b64(32, 0x43), sig}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(verify_message_key(c.k).has_value());
  }
}

}  // namespace
}  // namespace qev::sealed
