// Joining: after a client has proved its key, the hub decides whether the
// key is a member, or becomes one through the invite it brought, and keeps
// invite guessing and mass joining in check:
//   - an address (its /64, or its IPv4 address) with 10 failed invite
//     redemptions in a window of 600 seconds is refused before its next code
//     is looked at;
//   - new members join at most 30 at once and 120 an hour (a bucket that
//     refills continuously); owner and bot invites skip the bucket.
// A refused join never spends an invite: the bucket is checked before the
// invite is redeemed, and a use is given back when the member cannot be
// stored after all.
//
// Thread safety: any task may call join. It never holds the gate lock while
// it calls the database: it takes the lock around each step on the gate.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include <asio/ip/address.hpp>

#include "base/result.hpp"

namespace qev::hub {

class Hub;

inline constexpr std::chrono::seconds kWrongInviteWindow{600};
inline constexpr std::uint32_t kWrongInviteLimit = 10;
// Past this many addresses, expired windows are swept at the next failure.
inline constexpr std::size_t kWrongInviteSweepAt = 100'000;
inline constexpr double kJoinBurst = 30;
inline constexpr double kJoinsPerHour = 120;

// Lets the member in: an existing member (its stored name updated, and its
// role raised by a live invite that grants more), or a new member by a valid
// invite. `name` is the display name the client sent; `ip` the client's
// address. Refusals (the Error's code and sentence go to the client):
//   banned          "You are banned from this server."
//   invite_invalid  "You need an invite link to join this server."
//   rate_limited    "Too many wrong invite links from your address. Try again in a few minutes."
//   invite_invalid  "That invite doesn't exist." / "That invite has expired." /
//                   "That invite has already been used."
//   rate_limited    "Lots of people are joining right now. Try again in a few minutes."
//   internal        the database's error (the member could not be read or stored)
[[nodiscard]] Status join(Hub& hub, std::string_view user, std::string_view name,
                          std::optional<std::string_view> invite, const asio::ip::address& ip);

}  // namespace qev::hub
