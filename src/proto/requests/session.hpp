// Request bodies of the session and of presence: the login that opens a
// session, idle and do-not-disturb, the display name, the keep-alive ping and
// a handshake text passed to another member.
//
// Each body is plain data: its fields in declaration order (the array form's
// order), defaults as initialisers, and a `schema` for the reading engine.
// Readers check kinds and ranges only; texts and ids reach the handlers as sent.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"

namespace qev::requests {

struct Login {
  std::uint32_t proto = 0;              // the protocol version the app speaks
  std::string user_id{};                // the member's key text; checked by the login step
  Bytes sig{};                          // the login proof, decoded from base64url while read
  std::string name{};                   // the display name asked for
  std::optional<std::string> invite{};  // the code a first-time member joins with
  std::string client{};                 // free text naming the app
  std::vector<std::string> caps{};      // the app's feature names
  bool operator==(const Login&) const = default;
  static constexpr auto schema = json::struct_variant("login",
      json::field<&Login::proto>("proto"),
      json::field<&Login::user_id>("user_id"),
      json::field<&Login::sig, json::Base64Url>("sig"),
      json::field<&Login::name>("name"),
      json::field<&Login::invite>("invite", json::OptionalDefault),
      json::field<&Login::client>("client", json::Default),
      json::field<&Login::caps>("caps", json::Default));
};

struct SetIdle {
  bool idle = false;
  bool operator==(const SetIdle&) const = default;
  static constexpr auto schema = json::struct_variant("set_idle", json::field<&SetIdle::idle>("idle"));
};

struct SetDnd {
  bool dnd = false;
  bool operator==(const SetDnd&) const = default;
  static constexpr auto schema = json::struct_variant("set_dnd", json::field<&SetDnd::dnd>("dnd"));
};

struct UpdateProfile {
  std::string name{};
  bool operator==(const UpdateProfile&) const = default;
  static constexpr auto schema =
      json::struct_variant("update_profile", json::field<&UpdateProfile::name>("name"));
};

struct Ping {
  std::uint64_t t = 0;  // the client's own value, sent back in "pong"
  bool operator==(const Ping&) const = default;
  static constexpr auto schema = json::struct_variant("ping", json::field<&Ping::t>("t"));
};

// A text the server passes to member `to` without reading it.
struct Handshake {
  std::string to{};
  std::string data{};
  bool operator==(const Handshake&) const = default;
  static constexpr auto schema = json::struct_variant("handshake",
      json::field<&Handshake::to>("to"),
      json::field<&Handshake::data>("data"));
};

}  // namespace qev::requests
