// Request bodies of direct messages and group conversations: opening a
// direct message, creating a group, adding to it, leaving and renaming it.
//
// Member ids are taken as any text, and the lists are unbounded here; the
// dispatcher checks members, counts and rights.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/json/schema.hpp"

namespace qev::requests {

// Finds, or else creates, the direct message of the sender and "user_id".
struct OpenDm {
  std::string user_id{};
  bool operator==(const OpenDm&) const = default;
  static constexpr auto schema = json::struct_variant("open_dm", json::field<&OpenDm::user_id>("user_id"));
};

struct CreateGroup {
  std::vector<std::string> members{};
  bool operator==(const CreateGroup&) const = default;
  static constexpr auto schema =
      json::struct_variant("create_group", json::field<&CreateGroup::members>("members"));
};

struct AddToGroup {
  std::int64_t channel_id = 0;
  std::vector<std::string> members{};
  bool operator==(const AddToGroup&) const = default;
  static constexpr auto schema = json::struct_variant("add_to_group",
      json::field<&AddToGroup::channel_id>("channel_id"),
      json::field<&AddToGroup::members>("members"));
};

struct LeaveGroup {
  std::int64_t channel_id = 0;
  bool operator==(const LeaveGroup&) const = default;
  static constexpr auto schema =
      json::struct_variant("leave_group", json::field<&LeaveGroup::channel_id>("channel_id"));
};

struct RenameGroup {
  std::int64_t channel_id = 0;
  std::string name{};
  bool operator==(const RenameGroup&) const = default;
  static constexpr auto schema = json::struct_variant("rename_group",
      json::field<&RenameGroup::channel_id>("channel_id"),
      json::field<&RenameGroup::name>("name"));
};

}  // namespace qev::requests
