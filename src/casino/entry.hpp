// The casino's one entry: every poker and casino request of a member (the
// ToServer inside the community request `poker`) comes in here, on the
// casino's executor, whole. handle refuses what the member's app is too old
// for, hands the request to the handler of its op and returns the reply.
//
// Handlers are plain functions of (Casino&, const Asker&, body) -> Reply;
// every op has its arm in handle (entry.cpp), and an op without one fails
// to compile. An op the casino chooses not to serve gets an arm that
// answers kNotServed, as a server older than the app would.
//
// Thread safety: an operation of the casino's executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "casino/member_facts.hpp"
#include "casino/reply.hpp"

namespace qev::requests {
struct ToServer;
}

namespace qev::casino {

class Casino;

// Who asks, and from what. What the asker is comes with the request, as
// her session knows it (member_facts.hpp), so that the casino reads none of
// it from the database.
struct Asker {
  std::string_view uid;       // the member id
  bool may_manage = false;    // holds the community's "manage the server"
  std::uint8_t level = 11;    // the client casino level, 11 to 15, fixed at login
  std::uint64_t now = 0;      // the service clock when the request came in
  bool server_owner = false;  // her community role is owner
  // The name the casino shows for her (MemberFacts::name). REQUIRES: what
  // it views outlives the request's handling.
  std::string_view name = kSomeone;
};

// The answer to an op no handler serves yet.
inline constexpr std::string_view kNotServed = "This server is older than your app and can't do that yet.";

// The refusal for an op that the client level `level` is too old for, if
// it is: the casino-table ops, the Bonfire, the emotes at casino tables and
// the casino chat have their own least levels; the other ops none.
std::optional<std::string_view> level_gate(std::size_t op, std::uint8_t level);

Reply handle(Casino& c, const Asker& who, const requests::ToServer& req);

}  // namespace qev::casino
