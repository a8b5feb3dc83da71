// End-to-end encryption records and their shape checks. A sealed message body
// and the key shares travel through the server, which cannot open them: it
// stores and forwards them and checks only their shape, and the signature of
// each member's published message key.
//
// Every text below is held as the client sent it (base64url where it stands
// for bytes); nothing is decoded until a check runs, neither when a request
// is read nor when a stored body is read back.
//
// Each record declares its JSON form once (`schema`, proto/json/schema.hpp):
// every field required, none taking null. The server writes them from the
// same table, every field in order (json::write), so a sealed body is the
// same JSON in a request, in an event and in the database.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "proto/json/schema.hpp"
#include "proto/json/writer.hpp"

namespace qev::sealed {

// The name of one message key.
struct KeyRef {
  std::string owner{};  // member id (43-character key text) of the key's owner
  std::string id{};     // 16 characters, base64url of 12 bytes
  bool operator==(const KeyRef&) const = default;
  static constexpr auto schema = json::record("KeyRef",
      json::field<&KeyRef::owner>("owner"),
      json::field<&KeyRef::id>("id"));
};

// An encrypted message body, also kept in the database in this JSON form
// (the column `sealed` of the table `messages`).
struct Sealed {
  KeyRef key{};         // the key the body is encrypted with
  std::string nonce{};  // base64url of 12 bytes
  std::string ct{};     // 1 to 49,152 characters, decoding to more than 16 bytes
  std::string sig{};    // base64url of 64 bytes; its validity is the clients' concern
  bool operator==(const Sealed&) const = default;
  static constexpr auto schema = json::record("Sealed",
      json::field<&Sealed::key>("key"),
      json::field<&Sealed::nonce>("nonce"),
      json::field<&Sealed::ct>("ct"),
      json::field<&Sealed::sig>("sig"));
};

// A member's published message key with its signature.
struct MessageKey {
  std::string user{};  // member id
  std::string key{};   // base64url of the 32-byte public key
  std::string sig{};   // base64url of an Ed25519 signature by `user`
  bool operator==(const MessageKey&) const = default;
  static constexpr auto schema = json::record("MessageKey",
      json::field<&MessageKey::user>("user"),
      json::field<&MessageKey::key>("key"),
      json::field<&MessageKey::sig>("sig"));
};

// A key share as a client sends it.
struct NewShare {
  KeyRef key{};         // the shared key
  std::string to{};     // member id of the recipient
  std::string nonce{};  // base64url of 12 bytes
  std::string ct{};     // base64url of 48 bytes: the key encrypted for `to`
  bool operator==(const NewShare&) const = default;
  static constexpr auto schema = json::record("NewShare",
      json::field<&NewShare::key>("key"),
      json::field<&NewShare::to>("to"),
      json::field<&NewShare::nonce>("nonce"),
      json::field<&NewShare::ct>("ct"));
};

// A key share as the server delivers it to its recipient.
struct KeyShare {
  KeyRef key{};
  MessageKey from{};  // the sharing member's published key, not just its id
  std::string nonce{};
  std::string ct{};
  bool operator==(const KeyShare&) const = default;
  static constexpr auto schema = json::record("KeyShare",
      json::field<&KeyShare::key>("key"),
      json::field<&KeyShare::from>("from"),
      json::field<&KeyShare::nonce>("nonce"),
      json::field<&KeyShare::ct>("ct"));
};

// Largest ciphertext text of a sealed body, in characters (0xC000).
inline constexpr std::size_t kMaxSealedCt = 49'152;

// The shape check of a sealed body a member sends: the key reference names a
// valid public key and a 12-byte id, the nonce is 12 bytes, the signature 64
// bytes (not verified here) and the ciphertext 1 to kMaxSealedCt characters
// decoding to more than 16 bytes. False at the first failure.
[[nodiscard]] bool valid_sealed(const Sealed& s);

// The shape check of a key share before it is stored: the key reference as
// above, `to` a valid public key, a 12-byte nonce and a 48-byte ciphertext.
[[nodiscard]] bool valid_new_share(const NewShare& s);

// Checks a member's published message key: `key` must be 32 bytes, `sig` 64
// bytes, and `sig` a strict Ed25519 signature by `user` over the message-key
// layout. Gives the 32 key bytes, or nothing when the key is refused.
[[nodiscard]] std::optional<std::array<std::uint8_t, 32>> verify_message_key(const MessageKey& k);

}  // namespace qev::sealed
