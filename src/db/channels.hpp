// Public channels: rows of `channels` of kind 0 (text) or 1 (voice); kinds
// 2 and 3 are hidden conversations (dms.hpp) that no query here touches.
// Positions order the channels within one kind, each kind from 0. Role
// lists are stored as join_ids text (open.hpp).
//
// Thread safety: every operation takes the Db's lock for its whole run;
// functions taking Conn& run on a lock their caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"

namespace qev::db {

// Reads the channel columns "id, kind, name, topic, position, private,
// view_roles, read_only, post_roles" (0 to 8) and, with `with_last`, the
// newest message's id and author (9 and 10, NULL when none). Kind 1 reads
// as voice and every other value as text.
// Errors: a column of the wrong type, or a position outside 32 bits.
[[nodiscard]] Result<records::ChannelInfo> channel_from_row(Row& row, bool with_last);

// The public channel with that id, without its newest message.
// Errors: Code::not_found for no public channel of that id; SQLite's.
[[nodiscard]] Result<records::ChannelInfo> channel(Db& db, std::int64_t id);
[[nodiscard]] Result<records::ChannelInfo> channel(Conn& conn, std::int64_t id);

// Every public channel with its newest message: the text channels, then the
// voice channels, each by position and then id. Unreadable rows are
// skipped. Errors: SQLite's.
[[nodiscard]] Result<std::vector<records::ChannelInfo>> channels(Db& db);

// A new channel at the end of its kind (position 0 for the first). The view
// roles are kept for a private channel only. Errors: SQLite's.
[[nodiscard]] Result<records::ChannelInfo> create_channel(Db& db, std::string_view name,
                                                          records::ChannelKind kind, bool private_,
                                                          std::span<const std::int64_t> view_roles,
                                                          std::int64_t now);
[[nodiscard]] Result<records::ChannelInfo> create_channel(Conn& conn, std::string_view name,
                                                          records::ChannelKind kind, bool private_,
                                                          std::span<const std::int64_t> view_roles,
                                                          std::int64_t now);

// Sets the name and the topic that are given, then checkpoints, and gives
// the channel as it now stands; none when the id is no public channel.
// Errors: SQLite's.
[[nodiscard]] Result<std::optional<records::ChannelInfo>> edit_channel(
    Db& db, std::int64_t id, const std::optional<std::string>& name,
    const std::optional<std::string>& topic);

// Stores who may see and who may post (the view roles only when private,
// the post roles only when read-only) and gives the channel as it now
// stands; none when the id is no public channel. Errors: SQLite's.
[[nodiscard]] Result<std::optional<records::ChannelInfo>> set_channel_access(
    Db& db, std::int64_t id, bool private_, std::span<const std::int64_t> view_roles,
    bool read_only, std::span<const std::int64_t> post_roles);

struct DeletedChannel {
  bool deleted = false;
  std::vector<std::string> file_ids{};  // the stored files to remove from disk
};

// Deletes the public channel with its messages, their reactions and files,
// and its key shares and key requests, in one transaction, then
// checkpoints; gives the ids of the files whose rows went (the caller
// removes them from disk). Not a public channel: (false, none) and nothing
// changes. Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<DeletedChannel> delete_channel(Db& db, std::int64_t id);

// Moves the channel in front of `before` (none: to the end of its kind) and
// renumbers its kind 0, 1, 2 ... in the new order (ties by id), reading and
// writing under one hold of the lock in one transaction. Gives the channels
// whose position changed, in the new order (empty when `before` is the
// channel itself); none when `id` is no public channel or `before` is not a
// channel of the same kind. Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<std::optional<std::vector<records::ChannelInfo>>> move_channel(
    Db& db, std::int64_t id, std::optional<std::int64_t> before);

}  // namespace qev::db
