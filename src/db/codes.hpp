// The integer codes stored in the database's columns, shared by every query
// that reads or writes them, and their mapping onto the protocol's enums.
//
// Thread safety: constants and pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/records/enums.hpp"

namespace qev::db {

// channels.kind: public channels are below kHiddenKinds.
inline constexpr std::int64_t kKindText = 0;
inline constexpr std::int64_t kKindVoice = 1;
inline constexpr std::int64_t kKindDm = 2;
inline constexpr std::int64_t kKindGroup = 3;

// relations.kind: directed rows from a to b. A friendship is two kFriends
// rows, one each way.
enum class StoredRelation : std::uint8_t { asked = 0, friends = 1, blocked = 2 };

// A week in milliseconds: the first owner invite's lifetime.
inline constexpr std::int64_t kWeekMs = 604'800'000;

// users.role and invites.grants_role: 2 owner, 1 admin, any other value
// member (the program writes only these three).
constexpr records::MemberRole role_from_code(std::int64_t code) {
  return code == 2 ? records::MemberRole::owner
         : code == 1 ? records::MemberRole::admin
                     : records::MemberRole::member;
}
constexpr std::int64_t role_code(records::MemberRole role) { return static_cast<std::int64_t>(role); }

// The stored words of the inbox statuses and kinds are the enums' wire
// names; these read them back. Any word that is not one of them reads as
// new (or as a bug), as the inbox lists show unknown texts.
records::BugStatus bug_status_from_text(std::string_view text);
records::SubmissionStatus submission_status_from_text(std::string_view text);
std::string_view status_text(records::BugStatus status);
std::string_view status_text(records::SubmissionStatus status);

// The role-id lists of channels: ids in decimal joined by "," ("" for none).
std::string join_ids(std::span<const std::int64_t> ids);

// Reads a role-id list: split at ",", each piece trimmed of Unicode white
// space and read as a decimal signed 64-bit number with an optional sign;
// pieces that do not read (an empty one included) are skipped.
std::vector<std::int64_t> parse_role_list(std::string_view text);

}  // namespace qev::db
