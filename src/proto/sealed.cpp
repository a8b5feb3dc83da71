#include "proto/sealed.hpp"

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"

namespace qev::sealed {
namespace {

// Peer input throughout: every text is measured or decoded before use.

// The half both shape checks share: the owner is a member id as it must be
// written and the id names 12 bytes in exactly 16 characters.
bool valid_key_ref(const KeyRef& k) {
  return crypto::valid_public_key(k.owner) && k.id.size() == 16 &&
         encoding::key_bytes<12>(k.id).has_value();
}

}  // namespace

bool valid_sealed(const Sealed& s) {
  if (!valid_key_ref(s.key)) return false;
  if (!encoding::key_bytes<12>(s.nonce)) return false;
  if (!encoding::key_bytes<64>(s.sig)) return false;
  if (s.ct.empty() || s.ct.size() > kMaxSealedCt) return false;
  auto ct = encoding::base64url_decode(s.ct);
  return ct.ok() && ct->size() > 16;
}

bool valid_new_share(const NewShare& s) {
  return valid_key_ref(s.key) && crypto::valid_public_key(s.to) &&
         encoding::key_bytes<12>(s.nonce).has_value() && encoding::key_bytes<48>(s.ct).has_value();
}

std::optional<std::array<std::uint8_t, 32>> verify_message_key(const MessageKey& k) {
  auto key = encoding::key_bytes<32>(k.key);
  if (!key) return std::nullopt;
  auto sig = encoding::key_bytes<64>(k.sig);
  if (!sig) return std::nullopt;
  if (!crypto::verify_signature(std::string_view(k.user), crypto::message_key_message(*key), *sig)) {
    return std::nullopt;
  }
  return key;
}

}  // namespace qev::sealed
