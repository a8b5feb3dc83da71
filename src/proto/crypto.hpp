// Members' keys and the messages they sign: SHA-256, Ed25519 public keys in
// their text form, strict signature verification, the byte layouts of every
// signed message, and the server's own signing key.
//
// Every free function is a pure function of its arguments and may be called
// from any thread. Sha256 and SigningKey objects are not synchronised: use
// one from one thread at a time (distinct objects are independent).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <nettle/sha2.h>

#include "base/bytes.hpp"

namespace qev::crypto {

using Digest = std::array<std::uint8_t, 32>;
using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;
// 32 bytes that a signed layout carries with their length: the nonce of
// `hello`, TLS keying material.
using Block32 = std::array<std::uint8_t, 32>;

// ---- SHA-256 ----

// Incremental SHA-256 over any number of parts, fed without copying.
class Sha256 {
 public:
  Sha256() { sha256_init(&ctx_); }
  Sha256& update(ByteView part) {
    sha256_update(&ctx_, part.size(), part.data());
    return *this;
  }
  // Gives the digest and starts over, so the object may hash anew.
  Digest finish() {
    Digest out;
    sha256_digest(&ctx_, out.size(), out.data());
    return out;
  }

 private:
  sha256_ctx ctx_;
};

inline Digest sha256(ByteView bytes) { return Sha256().update(bytes).finish(); }
// SHA-256 of the parts concatenated, e.g. sha256({label, zero, file}).
inline Digest sha256(std::initializer_list<ByteView> parts) {
  Sha256 h;
  for (ByteView part : parts) h.update(part);
  return h.finish();
}

// ---- public keys and verification ----

// The key of a key text: base64url (trailing "=" allowed) of exactly 32
// bytes that encode a point of the Ed25519 curve (RFC 8032 decoding: y below
// the field prime, x recoverable, no negative zero). Points of small or mixed
// order are curve points and are accepted here; verification refuses them.
[[nodiscard]] std::optional<PublicKey> parse_public_key(std::string_view text);

// A member id as it must be written: exactly 43 characters and accepted by
// parse_public_key. The length is tested first, so a padded id is refused.
[[nodiscard]] bool valid_public_key(std::string_view text);

// Strict Ed25519 (RFC 8032, cofactorless): false unless `signature` is 64
// bytes with a canonical s, neither R nor the key is of small order, and
// [s]B - [k]A encodes to R.
[[nodiscard]] bool verify_signature(const PublicKey& key, ByteView message, ByteView signature);
// As above with the key given as text; false when parse_public_key refuses it.
[[nodiscard]] bool verify_signature(std::string_view key_text, ByteView message, ByteView signature);

// ---- signed layouts ----
//
// Each layout is a label, one zero byte, then its parts in a fixed order; a
// part "with length" is preceded by its byte count as a 16-bit big-endian
// number. A layout whose length-prefixed part is longer than 65,535 bytes
// cannot be written: its builder gives nothing and its check fails, rather
// than letting the length wrap and two different messages sign alike.

// "vorne-login-v1": nonce and exporter output with lengths, member id bare
// (126 bytes for a 43-character id).
[[nodiscard]] Bytes login_message(const Block32& nonce, const Block32& exporter,
                                  std::string_view member_id);
// "vorne-e2ee-session-v1": channel id (u64 big-endian) and key, both bare; 62 bytes.
[[nodiscard]] Bytes session_key_message(std::uint64_t channel_id, const PublicKey& session_key);
// "vorne-submission-v1": nonce, exporter output, author id and digest, each
// with its length (167 bytes for a 43-character id).
[[nodiscard]] std::optional<Bytes> submission_message(const Block32& nonce, const Block32& exporter,
                                                      std::string_view author_id,
                                                      const Digest& digest);
// "vorne-vouch-v1": the voucher's and the vouched member's ids, each with its length.
[[nodiscard]] std::optional<Bytes> vouch_message(std::string_view by, std::string_view for_);
// "qev-message-key-v1": the key, bare; 51 bytes.
[[nodiscard]] Bytes message_key_message(const PublicKey& key);

// The digest a member signs (in the submission layout) to list its own
// submissions: SHA-256 of the 23 bytes "vorne-my-submissions-v1".
[[nodiscard]] Digest my_submissions_digest();

// The voice session key `session_key` of channel `channel_id`, signed by the
// member whose id is `member_id`.
[[nodiscard]] bool verify_session_key(std::string_view member_id, std::uint64_t channel_id,
                                      const PublicKey& session_key, ByteView signature);

// A vouch: false when `by` equals `for_` (no one vouches for itself), else
// `signature` over the vouch layout verified with `by` as the key.
[[nodiscard]] bool verify_vouch(std::string_view by, std::string_view for_, ByteView signature);

// ---- signing ----

// An Ed25519 key pair made from a 32-byte seed. The secret is wiped when the
// object dies; copies are refused so that it lives in one place.
class SigningKey {
 public:
  explicit SigningKey(const Block32& seed);
  // A key pair from a fresh seed of the operating system's random source.
  static SigningKey generate();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  SigningKey(SigningKey&& other) noexcept;
  SigningKey& operator=(SigningKey&& other) noexcept;
  ~SigningKey();

  const PublicKey& public_key() const { return public_; }
  const Block32& seed() const { return seed_; }
  [[nodiscard]] Signature sign(ByteView message) const;

 private:
  Block32 seed_{};
  std::array<std::uint8_t, 64> secret_{};  // libsodium's form: seed then public key
  PublicKey public_{};
};

// Initialises libsodium once per process (thread-safe); every function here
// that uses it calls this first. Ends the program if libsodium cannot start.
void ensure_sodium();

}  // namespace qev::crypto
