/*
 * Turns a conversation id into a typed value and answers who reads it. The variant's three kinds
 * drive everything: the accessors return null for the wrong kind, and the reader functions test
 * them in turn. A direct message or group carries its members in the resolved value, so only
 * public channels lead to a further query.
 */
#include "server/hub/conversation.hpp"

#include <algorithm>

#include "db/members.hpp"

namespace qev::hub {

// Points into this Conversation, so the result must not outlive it; the same holds for dm() and
// group().
const records::ChannelInfo* Conversation::channel() const {
  const auto* c = std::get_if<PublicChannel>(&place);
  return c ? &c->channel : nullptr;
}

const db::DmPair* Conversation::dm() const {
  const auto* d = std::get_if<DirectMessage>(&place);
  return d ? &d->pair : nullptr;
}

const records::GroupInfo* Conversation::group() const {
  const auto* g = std::get_if<Group>(&place);
  return g ? &g->group : nullptr;
}

bool Conversation::lists(std::string_view user) const {
  if (const auto* pair = dm()) return pair->a == user || pair->b == user;
  if (const auto* g = group()) return std::find(g->members.begin(), g->members.end(), user) != g->members.end();
  return false;
}

Result<Conversation> resolve_conversation(db::Db& db, std::int64_t id) {
  auto row = db::find_conversation(db, id);
  if (!row) return fail(std::move(row).error());
  return Conversation{id, std::move(*row)};
}

Result<Readers> readers(db::Db& db, const Conversation& conversation) {
  Readers out;
  if (const auto* pair = conversation.dm()) {
    out.members = {pair->a, pair->b};
  } else if (const auto* g = conversation.group()) {
    out.groups_only = true;
    out.members = g->members;
  } else if (const auto* channel = conversation.channel(); !channel->private_) {
    out.everyone = true;
  } else {
    // `channel` from the condition above is still in scope here, and is private.
    auto viewers = db::channel_viewers(db, *channel);
    if (!viewers) return fail(std::move(viewers).error());
    out.members = std::move(*viewers);
  }
  return out;
}

Result<std::vector<std::string>> reader_ids(db::Db& db, const Conversation& conversation) {
  if (const auto* pair = conversation.dm()) return std::vector<std::string>{pair->a, pair->b};
  if (const auto* g = conversation.group()) return g->members;
  // Neither a pair nor a group leaves only the public channel, so the pointer is not null.
  return db::channel_viewers(db, *conversation.channel());
}

}  // namespace qev::hub
