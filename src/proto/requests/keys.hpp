// Request bodies that carry key material and trust: a voice call's wrapped
// keys, message keys published, shared and asked for, and vouches.
//
// The server stores and forwards this material without opening it. Readers
// check shapes only (WrappedKey and Vouch decode their base64url fields);
// counts, lengths, members and signatures are the dispatcher's checks.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/inbox.hpp"
#include "proto/sealed.hpp"

namespace qev::requests {

// A voice call's key wrapped for one participant. Only read, never written:
// the hub hands its bytes on in the e2ee_key event.
struct WrappedKey {
  std::uint32_t to = 0;  // the participant's voice session number
  Bytes nonce{};         // decoded from base64url while read; any length
  Bytes ct{};            // the wrapped key; any length
  bool operator==(const WrappedKey&) const = default;
  static constexpr auto schema = json::record("WrappedKey",
      json::field<&WrappedKey::to>("to"),
      json::field<&WrappedKey::nonce, json::Base64Url>("nonce"),
      json::field<&WrappedKey::ct, json::Base64Url>("ct"));
};

// The sender's key for voice epoch "epoch", wrapped once per other participant.
struct E2eeKeys {
  std::uint16_t epoch = 0;
  std::vector<WrappedKey> keys{};
  bool operator==(const E2eeKeys&) const = default;
  static constexpr auto schema = json::struct_variant("e2ee_keys",
      json::field<&E2eeKeys::epoch>("epoch"),
      json::field<&E2eeKeys::keys>("keys"));
};

struct PublishMessageKey {
  sealed::MessageKey key{};  // verified by the handler (verify_message_key)
  bool operator==(const PublishMessageKey&) const = default;
  static constexpr auto schema = json::struct_variant("publish_message_key",
      json::field<&PublishMessageKey::key>("key"));
};

struct ShareKeys {
  std::int64_t channel_id = 0;
  std::vector<sealed::NewShare> shares{};  // one per key and recipient
  bool operator==(const ShareKeys&) const = default;
  static constexpr auto schema = json::struct_variant("share_keys",
      json::field<&ShareKeys::channel_id>("channel_id"),
      json::field<&ShareKeys::shares>("shares"));
};

struct GetKeys {
  std::int64_t channel_id = 0;
  std::vector<sealed::KeyRef> keys{};
  bool operator==(const GetKeys&) const = default;
  static constexpr auto schema = json::struct_variant("get_keys",
      json::field<&GetKeys::channel_id>("channel_id"),
      json::field<&GetKeys::keys>("keys"));
};

// Replaces every vouch the sender has made.
struct SetVouches {
  std::vector<records::Vouch> vouches{};
  bool operator==(const SetVouches&) const = default;
  static constexpr auto schema = json::struct_variant("set_vouches",
      json::field<&SetVouches::vouches>("vouches"));
};

// The vouches made by each of the members listed.
struct GetVouches {
  std::vector<std::string> by{};
  bool operator==(const GetVouches&) const = default;
  static constexpr auto schema = json::struct_variant("get_vouches", json::field<&GetVouches::by>("by"));
};

// A struct variant without fields: reads as a unit variant does (any
// object, its entries skipped; an empty array).
struct GetVouchesForMe {
  bool operator==(const GetVouchesForMe&) const = default;
  static constexpr auto schema = json::struct_variant("get_vouches_for_me");
};

}  // namespace qev::requests
