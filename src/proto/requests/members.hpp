// Request bodies about members, roles and relations: community roles, kicks
// and bans, the community's role list and a member's roles, the avatar, and
// friends and blocks.
//
// A "user_id" is a member id (43 characters of base64url); readers take any
// text and the dispatcher checks it, with every right and limit.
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

struct SetRole {
  std::string user_id{};
  records::MemberRole role = records::MemberRole::member;
  bool operator==(const SetRole&) const = default;
  static constexpr auto schema = json::struct_variant("set_role",
      json::field<&SetRole::user_id>("user_id"),
      json::field<&SetRole::role>("role"));
};

struct Kick {
  std::string user_id{};
  bool operator==(const Kick&) const = default;
  static constexpr auto schema = json::struct_variant("kick", json::field<&Kick::user_id>("user_id"));
};

struct Ban {
  std::string user_id{};
  bool operator==(const Ban&) const = default;
  static constexpr auto schema = json::struct_variant("ban", json::field<&Ban::user_id>("user_id"));
};

struct CreateRole {
  std::string name{};
  std::uint32_t color = 0;
  std::uint64_t perms = 0;  // permission bits
  bool hoist = false;
  bool operator==(const CreateRole&) const = default;
  static constexpr auto schema = json::struct_variant("create_role",
      json::field<&CreateRole::name>("name"),
      json::field<&CreateRole::color>("color"),
      json::field<&CreateRole::perms>("perms"),
      json::field<&CreateRole::hoist>("hoist", json::Default));
};

// A field that is none leaves that property of the role unchanged.
struct UpdateRole {
  std::int64_t role_id = 0;
  std::optional<std::string> name{};
  std::optional<std::uint32_t> color{};
  std::optional<std::uint64_t> perms{};
  std::optional<bool> hoist{};
  std::int32_t shift = 0;  // non-zero moves the role one place, its sign the direction
  bool operator==(const UpdateRole&) const = default;
  static constexpr auto schema = json::struct_variant("update_role",
      json::field<&UpdateRole::role_id>("role_id"),
      json::field<&UpdateRole::name>("name", json::OptionalDefault),
      json::field<&UpdateRole::color>("color", json::OptionalDefault),
      json::field<&UpdateRole::perms>("perms", json::OptionalDefault),
      json::field<&UpdateRole::hoist>("hoist", json::OptionalDefault),
      json::field<&UpdateRole::shift>("shift", json::Default));
};

struct DeleteRole {
  std::int64_t role_id = 0;
  bool operator==(const DeleteRole&) const = default;
  static constexpr auto schema =
      json::struct_variant("delete_role", json::field<&DeleteRole::role_id>("role_id"));
};

// "roles" replaces the member's present roles; an empty list is a value, an
// absent one an error.
struct SetMemberRoles {
  std::string user_id{};
  std::vector<std::int64_t> roles{};
  bool operator==(const SetMemberRoles&) const = default;
  static constexpr auto schema = json::struct_variant("set_member_roles",
      json::field<&SetMemberRoles::user_id>("user_id"),
      json::field<&SetMemberRoles::roles>("roles"));
};

struct SetAvatar {
  std::optional<std::string> file_id{};  // none: remove the avatar
  bool operator==(const SetAvatar&) const = default;
  static constexpr auto schema =
      json::struct_variant("set_avatar", json::field<&SetAvatar::file_id>("file_id", json::OptionalDefault));
};

struct FriendRequest {
  std::string user_id{};
  bool operator==(const FriendRequest&) const = default;
  static constexpr auto schema =
      json::struct_variant("friend_request", json::field<&FriendRequest::user_id>("user_id"));
};

struct FriendAccept {
  std::string user_id{};
  bool operator==(const FriendAccept&) const = default;
  static constexpr auto schema =
      json::struct_variant("friend_accept", json::field<&FriendAccept::user_id>("user_id"));
};

struct FriendRemove {
  std::string user_id{};
  bool operator==(const FriendRemove&) const = default;
  static constexpr auto schema =
      json::struct_variant("friend_remove", json::field<&FriendRemove::user_id>("user_id"));
};

struct Block {
  std::string user_id{};
  bool operator==(const Block&) const = default;
  static constexpr auto schema = json::struct_variant("block", json::field<&Block::user_id>("user_id"));
};

struct Unblock {
  std::string user_id{};
  bool operator==(const Unblock&) const = default;
  static constexpr auto schema = json::struct_variant("unblock", json::field<&Unblock::user_id>("user_id"));
};

}  // namespace qev::requests
