// Direct messages and groups: hidden conversations, each a `channels` row
// (kind 2 or 3) that the channel list leaves out, with a `dms` row naming
// its two members (a the smaller id by bytes) or a `groups` row (owner and
// name) and the group's `group_members` rows in the order they were added.
// Their messages live in the same tables as a public channel's
// (messages.hpp).
//
// The lookups that decide who may read a conversation tell "no such
// conversation" (Code::not_found) from a failure, so that an audience is
// never guessed.
//
// Thread safety: every operation takes the Db's lock for its whole run.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"

namespace qev::db {

struct DmPair {
  std::string a{};  // the smaller member id
  std::string b{};
  bool operator==(const DmPair&) const = default;
};

// The two members of a direct message.
// Errors: Code::not_found when the id is no direct message; SQLite's.
[[nodiscard]] Result<DmPair> dm_pair(Db& db, std::int64_t channel_id);

struct OpenedDm {
  std::int64_t channel_id = 0;
  bool created = false;
};

// The direct message of the two members (in either order), created (hidden
// channel and `dms` row in one transaction) when there is none yet.
// Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<OpenedDm> open_dm(Db& db, std::string_view x, std::string_view y,
                                       std::int64_t now);

// The member's direct messages with each one's newest message, in the order
// SQLite gives them. Unreadable rows are skipped. Errors: SQLite's.
[[nodiscard]] Result<std::vector<records::DmSummary>> dm_list(Db& db, std::string_view member);

// The group: owner, name, members in the order added, newest message.
// Errors: Code::not_found without a `groups` row; SQLite's.
[[nodiscard]] Result<records::GroupInfo> group(Db& db, std::int64_t channel_id);

// The groups the member belongs to (ids without a `groups` row are left
// out), read under one hold of the lock. Errors: SQLite's.
[[nodiscard]] Result<std::vector<records::GroupInfo>> groups_of(Db& db, std::string_view member);

// The members of a direct message ([a, b]) or of a group (in the order
// added). Errors: Code::not_found for a public channel or an unknown id;
// SQLite's.
[[nodiscard]] Result<std::vector<std::string>> conversation_members(Db& db,
                                                                    std::int64_t channel_id);

// A new group owned by `owner` with the owner and then `members` (each once),
// in one transaction; gives its channel id. Errors: SQLite's (then nothing
// changed).
[[nodiscard]] Result<std::int64_t> create_group(Db& db, std::string_view owner,
                                                std::span<const std::string> members,
                                                std::int64_t now);

// Renames a group (an id that is no group changes nothing). Errors: SQLite's.
[[nodiscard]] Status rename_group(Db& db, std::int64_t channel_id, std::string_view name);

// Adds members (one already in it stays once), in one transaction.
// Errors: SQLite's (then nothing changed).
[[nodiscard]] Status add_group_member(Db& db, std::int64_t channel_id,
                                      std::span<const std::string> members);

// Takes the member out of the group, in one transaction. While members
// remain, a leaving owner hands the group to the member added first. When
// none remain and the id is a group, the group goes whole: its rows, its
// messages with their reactions and files, its key shares and key requests;
// then a checkpoint, and the ids of the files whose rows went are given (the
// caller removes them from disk). An id without a `groups` row (a public
// channel, say) never loses anything but the membership row.
// Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<std::vector<std::string>> leave_group(Db& db, std::int64_t channel_id,
                                                           std::string_view member);

// The groups the member owns and still belongs to.
// Errors: SQLite's (a count behind a limit never reads as 0).
[[nodiscard]] Result<std::int64_t> count_owned_groups(Db& db, std::string_view member);

}  // namespace qev::db
