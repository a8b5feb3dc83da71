// Request bodies of channels: creating, changing, deleting and moving a
// channel, setting who may see and post in it, and listing its readers.
//
// Readers check kinds and ranges only; names, role ids and rights are the
// dispatcher's checks.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/json/schema.hpp"
#include "proto/records/enums.hpp"

namespace qev::requests {

struct CreateChannel {
  std::string name{};
  records::ChannelKind kind = records::ChannelKind::text;
  bool private_ = false;
  std::vector<std::int64_t> view_roles{};  // the roles that may see a private channel
  bool operator==(const CreateChannel&) const = default;
  static constexpr auto schema = json::struct_variant("create_channel",
      json::field<&CreateChannel::name>("name"),
      json::field<&CreateChannel::kind>("kind"),
      json::field<&CreateChannel::private_>("private", json::Default),
      json::field<&CreateChannel::view_roles>("view_roles", json::Default));
};

// A field that is none leaves that property unchanged.
struct UpdateChannel {
  std::int64_t channel_id = 0;
  std::optional<std::string> name{};
  std::optional<std::string> topic{};
  bool operator==(const UpdateChannel&) const = default;
  static constexpr auto schema = json::struct_variant("update_channel",
      json::field<&UpdateChannel::channel_id>("channel_id"),
      json::field<&UpdateChannel::name>("name", json::OptionalDefault),
      json::field<&UpdateChannel::topic>("topic", json::OptionalDefault));
};

struct DeleteChannel {
  std::int64_t channel_id = 0;
  bool operator==(const DeleteChannel&) const = default;
  static constexpr auto schema =
      json::struct_variant("delete_channel", json::field<&DeleteChannel::channel_id>("channel_id"));
};

struct MoveChannel {
  std::int64_t channel_id = 0;
  std::optional<std::int64_t> before{};  // none: last among the channels of its kind
  bool operator==(const MoveChannel&) const = default;
  static constexpr auto schema = json::struct_variant("move_channel",
      json::field<&MoveChannel::channel_id>("channel_id"),
      json::field<&MoveChannel::before>("before", json::OptionalDefault));
};

// The defaulted "view_roles" stands before the required "read_only", so the
// array form always gives it.
struct SetChannelAccess {
  std::int64_t channel_id = 0;
  bool private_ = false;
  std::vector<std::int64_t> view_roles{};
  bool read_only = false;
  std::vector<std::int64_t> post_roles{};  // the roles that may post in a read-only channel
  bool operator==(const SetChannelAccess&) const = default;
  static constexpr auto schema = json::struct_variant("set_channel_access",
      json::field<&SetChannelAccess::channel_id>("channel_id"),
      json::field<&SetChannelAccess::private_>("private"),
      json::field<&SetChannelAccess::view_roles>("view_roles", json::Default),
      json::field<&SetChannelAccess::read_only>("read_only"),
      json::field<&SetChannelAccess::post_roles>("post_roles", json::Default));
};

// Lists the members who can read a channel, in member-id order, a page at a time.
struct ChannelReaders {
  std::int64_t channel_id = 0;
  std::optional<std::string> after{};  // continue after this member id; none: from the start
  bool operator==(const ChannelReaders&) const = default;
  static constexpr auto schema = json::struct_variant("channel_readers",
      json::field<&ChannelReaders::channel_id>("channel_id"),
      json::field<&ChannelReaders::after>("after", json::OptionalDefault));
};

}  // namespace qev::requests
