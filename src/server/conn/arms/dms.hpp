// The dispatcher's arms of direct messages and group conversations:
// opening a direct message, and creating, growing, leaving and renaming a
// group of up to ten people. Groups need the client's "groups" capability;
// a session without it sees no group, and group events reach only the
// sessions that have it.
//
// Nobody shares a group with someone who blocked them or whom they
// blocked: adding a person checks blocks against the adder and against
// everyone else in the group.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/requests/groups.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

inline constexpr std::size_t kMaxGroupSize = 10;  // the creator included
inline constexpr std::size_t kMinGroupOthers = 2;
inline constexpr std::int64_t kMaxOwnedGroups = 200;
inline constexpr std::size_t kMaxGroupName = 64;

// The people of `ids` that may join a conversation of the member, in order,
// each once, without the member: valid ids of members who are not bots, not
// banned, and not blocked by or blocking the member. The first id that
// fails refuses the whole list:
//   not_found "No such member."  an id that is no member key
//   not_found "Someone you picked isn't a member of this server."
//   forbidden "{name} is a bot: bots don't have conversations."
//   forbidden "You can't add someone you've blocked (or who blocked you)."
Result<std::vector<std::string>, Refusal> check_group_members(Context& cx, std::span<const std::string> ids);

// After a group changed: its call follows its members, every member with
// the groups capability gets the group (`group_upserted`), and `removed`,
// when given, gets `group_removed`. A group that is gone only updates the
// call.
void group_changed(hub::Hub& hub, std::int64_t channel_id, std::optional<std::string_view> removed);

Reply open_dm(Context& cx, const requests::OpenDm& r);
Reply create_group(Context& cx, const requests::CreateGroup& r);
Reply add_to_group(Context& cx, const requests::AddToGroup& r);
Reply leave_group(Context& cx, const requests::LeaveGroup& r);
Reply rename_group(Context& cx, const requests::RenameGroup& r);

}  // namespace qev::conn
