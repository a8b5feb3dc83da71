// Request bodies of the community's own settings: invites and short links,
// the name, description and icon, the GIF search keys, the AFK move, and
// whether the bug and submission inboxes are open.
//
// Readers check kinds and ranges only; rights, codes and names are the
// handlers' checks.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "proto/json/schema.hpp"

namespace qev::requests {

// No field is required: {} and the tag alone ask for an unlimited invite
// that does not expire.
struct CreateInvite {
  std::optional<std::uint32_t> max_uses{};      // none: no limit
  std::optional<std::uint64_t> expires_secs{};  // none: never expires
  bool reuse = false;                           // hand back a live invite of the member with the same limits
  bool operator==(const CreateInvite&) const = default;
  static constexpr auto schema = json::struct_variant("create_invite",
      json::field<&CreateInvite::max_uses>("max_uses", json::OptionalDefault),
      json::field<&CreateInvite::expires_secs>("expires_secs", json::OptionalDefault),
      json::field<&CreateInvite::reuse>("reuse", json::Default));
};

// A struct variant without fields: reads as a unit variant does (any
// object, its entries skipped; an empty array).
struct ListInvites {
  bool operator==(const ListInvites&) const = default;
  static constexpr auto schema = json::struct_variant("list_invites");
};

struct RevokeInvite {
  std::string code{};
  bool operator==(const RevokeInvite&) const = default;
  static constexpr auto schema =
      json::struct_variant("revoke_invite", json::field<&RevokeInvite::code>("code"));
};

struct SetVanity {
  std::optional<std::string> code{};  // none: drop the vanity link
  bool operator==(const SetVanity&) const = default;
  static constexpr auto schema =
      json::struct_variant("set_vanity", json::field<&SetVanity::code>("code", json::OptionalDefault));
};

struct SetShortLinks {
  bool on = false;
  bool operator==(const SetShortLinks&) const = default;
  static constexpr auto schema = json::struct_variant("set_short_links", json::field<&SetShortLinks::on>("on"));
};

// A struct variant without fields, as ListInvites.
struct CreateBotInvite {
  bool operator==(const CreateBotInvite&) const = default;
  static constexpr auto schema = json::struct_variant("create_bot_invite");
};

// A field that is none leaves that setting unchanged.
struct UpdateServer {
  std::optional<std::string> name{};
  std::optional<std::string> description{};
  bool operator==(const UpdateServer&) const = default;
  static constexpr auto schema = json::struct_variant("update_server",
      json::field<&UpdateServer::name>("name", json::OptionalDefault),
      json::field<&UpdateServer::description>("description", json::OptionalDefault));
};

struct SetServerIcon {
  std::optional<std::string> file_id{};  // none: remove the icon
  bool operator==(const SetServerIcon&) const = default;
  static constexpr auto schema = json::struct_variant("set_server_icon",
      json::field<&SetServerIcon::file_id>("file_id", json::OptionalDefault));
};

struct SetGiphyKey {
  std::string key{};
  bool operator==(const SetGiphyKey&) const = default;
  static constexpr auto schema = json::struct_variant("set_giphy_key", json::field<&SetGiphyKey::key>("key"));
};

struct SetKlipyKey {
  std::string key{};
  bool operator==(const SetKlipyKey&) const = default;
  static constexpr auto schema = json::struct_variant("set_klipy_key", json::field<&SetKlipyKey::key>("key"));
};

// "channel_id" is optional yet keeps its place in the array form: [null, 10]
// turns the move off, [10] lacks the minutes.
struct SetAfk {
  std::optional<std::int64_t> channel_id{};  // the voice channel idle members go to; none: off
  std::uint32_t minutes = 0;
  bool operator==(const SetAfk&) const = default;
  static constexpr auto schema = json::struct_variant("set_afk",
      json::field<&SetAfk::channel_id>("channel_id", json::Optional),
      json::field<&SetAfk::minutes>("minutes"));
};

struct SetBugReports {
  bool on = false;
  bool operator==(const SetBugReports&) const = default;
  static constexpr auto schema = json::struct_variant("set_bug_reports", json::field<&SetBugReports::on>("on"));
};

struct SetPluginSubmissions {
  bool on = false;
  bool operator==(const SetPluginSubmissions&) const = default;
  static constexpr auto schema =
      json::struct_variant("set_plugin_submissions", json::field<&SetPluginSubmissions::on>("on"));
};

}  // namespace qev::requests
