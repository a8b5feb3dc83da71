// Conversation: what a conversation id names (a public channel, a direct
// message or a group) and who reads it, resolved once per request from one
// database read (db/conversations.hpp), then handed as a plain value to the
// checks, the fan-out, voice and the key exchange.
//
// Who reads a conversation: both members of a direct message, a group's
// members (on sessions that know groups), every session for a public
// channel that is not private, and the members who can see a private one.
//
// Thread safety: resolving and reading the viewers of a private channel
// read the database, so they come before the hub state lock; a resolved
// value is plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "db/conversations.hpp"

namespace qev::hub {

using PublicChannel = db::PublicChannelRow;
using DirectMessage = db::DmRow;
using Group = db::GroupRow;

struct Conversation {
  std::int64_t id = 0;
  std::variant<PublicChannel, DirectMessage, Group> place;

  // The public channel, the pair or the group, or null for another kind.
  const records::ChannelInfo* channel() const;
  const db::DmPair* dm() const;
  const records::GroupInfo* group() const;
  // Whether the member is one of a direct message's two or a group's
  // members (always false for a public channel).
  bool lists(std::string_view user) const;
};

// The conversation of that id. Errors: Code::not_found when the id names
// none; the database's.
[[nodiscard]] Result<Conversation> resolve_conversation(db::Db& db, std::int64_t id);

// Who an event about a conversation goes to: every session, or the
// sessions of `members` (a group's only on sessions that know groups).
struct Readers {
  bool everyone = false;
  bool groups_only = false;
  std::vector<std::string> members;
};

// The readers of the conversation; only a private channel's read the
// database. Errors: the database's.
[[nodiscard]] Result<Readers> readers(db::Db& db, const Conversation& conversation);

// The ids of the members who may read it, listed also for a public channel
// that is not private (every member who can see it). Errors: the database's.
[[nodiscard]] Result<std::vector<std::string>> reader_ids(db::Db& db, const Conversation& conversation);

}  // namespace qev::hub
