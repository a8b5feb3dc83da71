// Request bodies of messages: sending, editing, deleting, reacting, paging
// back through a conversation and typing. A conversation id names a channel,
// a direct message or a group alike (one id space).
//
// Readers check kinds and ranges only: the nonce's length, the number of
// attachments and the sealed body's shape are the dispatcher's checks.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/json/schema.hpp"
#include "proto/sealed.hpp"

namespace qev::requests {

struct SendMessage {
  std::int64_t channel_id = 0;
  std::string content{};  // required even beside a sealed body
  std::optional<std::int64_t> reply_to{};
  std::string nonce{};                     // the sender's token, echoed in message_created
  std::vector<std::string> attachments{};  // ids of the sender's uploads
  std::optional<sealed::Sealed> sealed{};  // the encrypted body of an encrypted conversation
  bool operator==(const SendMessage&) const = default;
  static constexpr auto schema = json::struct_variant("send_message",
      json::field<&SendMessage::channel_id>("channel_id"),
      json::field<&SendMessage::content>("content"),
      json::field<&SendMessage::reply_to>("reply_to", json::OptionalDefault),
      json::field<&SendMessage::nonce>("nonce", json::Default),
      json::field<&SendMessage::attachments>("attachments", json::Default),
      json::field<&SendMessage::sealed>("sealed", json::OptionalDefault));
};

struct EditMessage {
  std::int64_t message_id = 0;
  std::string content{};
  std::optional<sealed::Sealed> sealed{};
  bool operator==(const EditMessage&) const = default;
  static constexpr auto schema = json::struct_variant("edit_message",
      json::field<&EditMessage::message_id>("message_id"),
      json::field<&EditMessage::content>("content", json::Default),
      json::field<&EditMessage::sealed>("sealed", json::OptionalDefault));
};

struct DeleteMessage {
  std::int64_t message_id = 0;
  bool operator==(const DeleteMessage&) const = default;
  static constexpr auto schema =
      json::struct_variant("delete_message", json::field<&DeleteMessage::message_id>("message_id"));
};

struct React {
  std::int64_t message_id = 0;
  std::string emoji{};  // an emoji, or a reference to one of the community's own
  bool add = false;     // put the reaction (true) or take it back (false)
  bool operator==(const React&) const = default;
  static constexpr auto schema = json::struct_variant("react",
      json::field<&React::message_id>("message_id"),
      json::field<&React::emoji>("emoji"),
      json::field<&React::add>("add"));
};

// "limit" is required after the optional "before", so the array form writes
// "before" (null for none) whenever it gives a limit.
struct FetchHistory {
  std::int64_t channel_id = 0;
  std::optional<std::int64_t> before{};  // none: the latest messages
  std::uint32_t limit = 0;
  bool operator==(const FetchHistory&) const = default;
  static constexpr auto schema = json::struct_variant("fetch_history",
      json::field<&FetchHistory::channel_id>("channel_id"),
      json::field<&FetchHistory::before>("before", json::OptionalDefault),
      json::field<&FetchHistory::limit>("limit"));
};

struct Typing {
  std::int64_t channel_id = 0;
  bool operator==(const Typing&) const = default;
  static constexpr auto schema =
      json::struct_variant("typing", json::field<&Typing::channel_id>("channel_id"));
};

}  // namespace qev::requests
