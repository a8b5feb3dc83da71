// Request: every request a client sends on its control stream, tagged by
// "op". Its variants stand in catalogue order, so that index() is the
// declaration index the dispatchers switch on; the last, Unknown, takes
// every "op" text that names no other variant ("unknown" and "" included).
//
// So far the catalogue holds a first few variants; it is completed in the
// catalogue's declaration order (0 "login" ... 90 "get_keys"), which puts
// Unknown at 91.
//
// Plain data, safe to share between threads once built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/requests/poker.hpp"

namespace qev::requests {

struct Login {
  std::uint32_t proto = 0;
  std::string user_id;
  std::vector<std::uint8_t> sig;
  std::string name;
  std::optional<std::string> invite;
  std::string client;
  std::vector<std::string> caps;
  static constexpr auto schema = json::struct_variant("Login",
      json::field<&Login::proto>("proto"),
      json::field<&Login::user_id>("user_id"),
      json::field<&Login::sig, json::Base64Url>("sig"),
      json::field<&Login::name>("name"),
      json::field<&Login::invite>("invite", json::OptionalDefault),
      json::field<&Login::client>("client", json::Default),
      json::field<&Login::caps>("caps", json::Default));
};

struct SetChannelAccess {
  std::int64_t channel_id = 0;
  bool private_ = false;
  std::vector<std::int64_t> view_roles;
  bool read_only = false;
  std::vector<std::int64_t> post_roles;
  static constexpr auto schema = json::struct_variant("SetChannelAccess",
      json::field<&SetChannelAccess::channel_id>("channel_id"),
      json::field<&SetChannelAccess::private_>("private"),
      json::field<&SetChannelAccess::view_roles>("view_roles", json::Default),
      json::field<&SetChannelAccess::read_only>("read_only"),
      json::field<&SetChannelAccess::post_roles>("post_roles", json::Default));
};

struct VoiceLeave {};

struct Ping {
  std::uint64_t t = 0;  // the client's own value, sent back in "pong"
  static constexpr auto schema = json::struct_variant("Ping", json::field<&Ping::t>("t"));
};

struct Poker {
  ToServer msg;
  static constexpr auto schema = json::struct_variant("Poker", json::field<&Poker::msg>("msg"));
};

struct Unknown {};

struct Request
    : std::variant<Login, SetChannelAccess, VoiceLeave, Ping, Poker, Unknown> {
  using variant::variant;
  static constexpr auto schema =
      json::tagged("Request", "op", "login", "set_channel_access", "voice_leave", "ping", "poker")
          .with_catch_all();
};

}  // namespace qev::requests
