// What a conversation id names: a public channel, a direct message or a
// group. The three share the `channels` table's ids (a direct message or a
// group is a hidden row of kind 2 or 3 beside its `dms` or `groups` row), so
// one id names at most one of them; should rows ever disagree, a public
// channel is taken first, then a direct message, then a group.
//
// Thread safety: takes the Db's lock for its whole run.
#pragma once

#include <cstdint>
#include <variant>

#include "base/result.hpp"
#include "db/db.hpp"
#include "db/dms.hpp"
#include "proto/records/community.hpp"

namespace qev::db {

struct PublicChannelRow {
  records::ChannelInfo channel;  // without its newest message
};
struct DmRow {
  DmPair pair;
};
struct GroupRow {
  records::GroupInfo group;  // id, owner, name and members in the order added; no newest message
};
using ConversationRow = std::variant<PublicChannelRow, DmRow, GroupRow>;

// The conversation of that id, read in one statement.
// Errors: Code::not_found when the id names none; SQLite's.
[[nodiscard]] Result<ConversationRow> find_conversation(Db& db, std::int64_t id);

}  // namespace qev::db
