/*
 * Settles who a connecting client is and which message forms it can read, from the values passed
 * in alone.
 */
#include "server/conn/login.hpp"

#include <algorithm>

#include "proto/encoding.hpp"

namespace qev::conn {

bool is_canonical_id(ByteView decoded, std::string_view user_id) {
  // 43 base64url characters carry 258 bits and a key only 256, so the last character has two spare
  // bits. Comparing the re-encoding leaves one accepted spelling per key.
  return encoding::base64url_encode(decoded) == user_id;
}

bool verify_login_proof(const crypto::Block32& nonce, const crypto::Block32& keying_material,
                        std::string_view user_id, ByteView sig) {
  if (user_id.size() != 43) return false;
  const auto key = crypto::parse_public_key(user_id);
  if (!key || !is_canonical_id(*key, user_id)) return false;
  return crypto::verify_signature(*key, crypto::login_message(nonce, keying_material, user_id), sig);
}

bool has_cap(std::span<const std::string> caps, std::string_view name) {
  return std::find(caps.begin(), caps.end(), name) != caps.end();
}

Capabilities capabilities(std::span<const std::string> caps) {
  Capabilities c;
  // Newest first, and the first match wins: a client listing both casino_0_13_11 and casino_0_12
  // gets 15, one listing none keeps 11.
  if (has_cap(caps, "casino_0_13_11")) c.level = 15;
  else if (has_cap(caps, "casino_0_13_7")) c.level = 14;
  else if (has_cap(caps, "casino_0_13")) c.level = 13;
  else if (has_cap(caps, "casino_0_12")) c.level = 12;
  c.groups = has_cap(caps, "groups");
  c.move = has_cap(caps, "move");
  c.video_feedback = has_cap(caps, "video_feedback");
  return c;
}

std::string display_name_or_anonymous(const std::optional<std::string>& cleaned) {
  return cleaned ? *cleaned : std::string("Anonymous");
}

std::string_view short_id(std::string_view user_id) { return user_id.substr(0, 8); }

}  // namespace qev::conn
