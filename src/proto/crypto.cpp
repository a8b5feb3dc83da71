#include "proto/crypto.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "proto/encoding.hpp"
#include "proto/random.hpp"

namespace qev::crypto {
namespace {

constexpr std::size_t kMaxPartLength = 0xFFFF;

// Builds one signed layout: the label and its zero byte, then the parts.
class Layout {
 public:
  Layout(std::string_view label, std::size_t body_size) {
    out_.reserve(label.size() + 1 + body_size);
    bare(label);
    out_.push_back(0);
  }
  void bare(ByteView part) { out_.insert(out_.end(), part.begin(), part.end()); }
  void with_length(ByteView part) {
    if (part.size() > kMaxPartLength) {
      too_long_ = true;
      return;
    }
    out_.push_back(static_cast<std::uint8_t>(part.size() >> 8));
    out_.push_back(static_cast<std::uint8_t>(part.size()));
    bare(part);
  }
  void u64(std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  std::optional<Bytes> finish() && {
    if (too_long_) return std::nullopt;
    return std::move(out_);
  }

 private:
  Bytes out_;
  bool too_long_ = false;
};

// RFC 8032 decoding refuses a y at or above the field prime 2^255 - 19;
// libsodium's point decoding reduces it instead.
bool canonical_y(const PublicKey& k) {
  if ((k[31] & 0x7F) != 0x7F) return true;
  for (int i = 30; i >= 1; --i) {
    if (k[i] != 0xFF) return true;
  }
  return k[0] < 0xED;
}

// The two encodings of x = 0 with the sign bit set ("negative zero"), at
// y = 1 and y = p - 1, which RFC 8032 decoding refuses.
bool negative_zero(const PublicKey& k) {
  static constexpr PublicKey kOne = [] {
    PublicKey v{};
    v[0] = 0x01;
    v[31] = 0x80;
    return v;
  }();
  static constexpr PublicKey kMinusOne = [] {
    PublicKey v{};
    v[0] = 0xEC;
    for (int i = 1; i < 32; ++i) v[i] = 0xFF;
    return v;
  }();
  return k == kOne || k == kMinusOne;
}

// Whether the 32 bytes decode to a point of the curve. libsodium offers no
// plain decoding test: crypto_core_ed25519_is_valid_point also demands the
// prime-order subgroup. Adding the neutral element decodes both operands and
// checks that they lie on the curve, and nothing more.
bool is_curve_point(const PublicKey& k) {
  if (!canonical_y(k) || negative_zero(k)) return false;
  static constexpr std::array<std::uint8_t, 32> kIdentity = {1};
  std::array<std::uint8_t, 32> sum;
  ensure_sodium();
  return crypto_core_ed25519_add(sum.data(), k.data(), kIdentity.data()) == 0;
}

}  // namespace

void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium failed to initialise\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

std::optional<PublicKey> parse_public_key(std::string_view text) {
  auto key = encoding::key_bytes<32>(text);
  if (!key || !is_curve_point(*key)) return std::nullopt;
  return key;
}

bool valid_public_key(std::string_view text) {
  return text.size() == 43 && parse_public_key(text).has_value();
}

bool verify_signature(const PublicKey& key, ByteView message, ByteView signature) {
  if (signature.size() != crypto_sign_BYTES) return false;
  ensure_sodium();
  // crypto_sign_verify_detached is the strict check: canonical s, R and A
  // not of small order, no cofactor.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

bool verify_signature(std::string_view key_text, ByteView message, ByteView signature) {
  // The key is decoded once, by the verification itself: its strict checks
  // refuse every key that parse_public_key refuses (a y at or above the
  // prime, bytes that are no curve point, and both negative zeros, which are
  // of small order), so a separate curve test would only decode it twice.
  auto key = encoding::key_bytes<32>(key_text);
  return key && verify_signature(*key, message, signature);
}

Bytes login_message(const Block32& nonce, const Block32& exporter, std::string_view member_id) {
  Layout l("vorne-login-v1", 2 + 32 + 2 + 32 + member_id.size());
  l.with_length(nonce);
  l.with_length(exporter);
  l.bare(member_id);
  return *std::move(l).finish();
}

Bytes session_key_message(std::uint64_t channel_id, const PublicKey& session_key) {
  Layout l("vorne-e2ee-session-v1", 8 + 32);
  l.u64(channel_id);
  l.bare(session_key);
  return *std::move(l).finish();
}

std::optional<Bytes> submission_message(const Block32& nonce, const Block32& exporter,
                                        std::string_view author_id, const Digest& digest) {
  Layout l("vorne-submission-v1", 4 * 2 + 32 * 3 + author_id.size());
  l.with_length(nonce);
  l.with_length(exporter);
  l.with_length(author_id);
  l.with_length(digest);
  return std::move(l).finish();
}

std::optional<Bytes> vouch_message(std::string_view by, std::string_view for_) {
  Layout l("vorne-vouch-v1", 4 + by.size() + for_.size());
  l.with_length(by);
  l.with_length(for_);
  return std::move(l).finish();
}

Bytes message_key_message(const PublicKey& key) {
  Layout l("qev-message-key-v1", 32);
  l.bare(key);
  return *std::move(l).finish();
}

Digest my_submissions_digest() {
  static const Digest digest = sha256(std::string_view("vorne-my-submissions-v1"));
  return digest;
}

bool verify_session_key(std::string_view member_id, std::uint64_t channel_id,
                        const PublicKey& session_key, ByteView signature) {
  return verify_signature(member_id, session_key_message(channel_id, session_key), signature);
}

bool verify_vouch(std::string_view by, std::string_view for_, ByteView signature) {
  if (by == for_) return false;
  auto message = vouch_message(by, for_);
  return message && verify_signature(by, *message, signature);
}

SigningKey::SigningKey(const Block32& seed) : seed_(seed) {
  ensure_sodium();
  crypto_sign_seed_keypair(public_.data(), secret_.data(), seed_.data());
}

SigningKey SigningKey::generate() {
  Block32 seed = random_key32();
  SigningKey key(seed);
  sodium_memzero(seed.data(), seed.size());
  return key;
}

SigningKey::SigningKey(SigningKey&& other) noexcept
    : seed_(other.seed_), secret_(other.secret_), public_(other.public_) {
  sodium_memzero(other.seed_.data(), other.seed_.size());
  sodium_memzero(other.secret_.data(), other.secret_.size());
}

SigningKey& SigningKey::operator=(SigningKey&& other) noexcept {
  if (this != &other) {
    seed_ = other.seed_;
    secret_ = other.secret_;
    public_ = other.public_;
    sodium_memzero(other.seed_.data(), other.seed_.size());
    sodium_memzero(other.secret_.data(), other.secret_.size());
  }
  return *this;
}

SigningKey::~SigningKey() {
  sodium_memzero(seed_.data(), seed_.size());
  sodium_memzero(secret_.data(), secret_.size());
}

Signature SigningKey::sign(ByteView message) const {
  Signature sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_.data());
  return sig;
}

}  // namespace qev::crypto
