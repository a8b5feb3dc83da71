// The login's pure rules: the member's identity proof over the session's
// nonce and the TLS keying material, the client level and capability flags
// from the login's capabilities, and the names used in the log.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "proto/crypto.hpp"

namespace qev::conn {

// The protocol version this server speaks.
inline constexpr std::uint32_t kProtocol = 1;
// The label of the keying material a login proof covers.
inline constexpr std::string_view kLoginExporterLabel = "EXPORTER-vorne-login";

// Whether the member proved it holds the key `user_id` names: the id is
// exactly 43 characters of canonical unpadded base64url of a valid Ed25519
// key, and `sig` is its signature over the login message of (nonce, keying
// material, id).
bool verify_login_proof(const crypto::Block32& nonce, const crypto::Block32& keying_material,
                        std::string_view user_id, ByteView sig);

// Whether the decoded id encodes back to exactly `user_id`.
bool is_canonical_id(ByteView decoded, std::string_view user_id);

// Whether `caps` holds `name` exactly (same bytes, same case).
bool has_cap(std::span<const std::string> caps, std::string_view name);

// What the client announced it can do.
struct Capabilities {
  std::uint8_t level = 11;  // 11 to 15: the forms of poker messages it reads
  bool groups = false;
  bool move = false;
  bool video_feedback = false;
};
Capabilities capabilities(std::span<const std::string> caps);

// The cleaned display name, or "Anonymous" when there is none.
std::string display_name_or_anonymous(const std::optional<std::string>& cleaned);

// The first 8 characters of a member id, for the log.
std::string_view short_id(std::string_view user_id);

}  // namespace qev::conn
