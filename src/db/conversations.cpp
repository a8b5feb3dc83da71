/*
 * Resolves a conversation id with one statement that left-joins the channel, direct message and
 * group tables onto the id itself. An unknown id therefore still yields a row, with its joined
 * columns NULL, and read_conversation picks the variant from the first key column that isn't NULL.
 * find_conversation holds the database lock throughout.
 */
#include "db/conversations.hpp"

#include <string>
#include <vector>

#include "db/channels.hpp"
#include "db/query.hpp"
#include "proto/json/read.hpp"

namespace qev::db {
namespace {

// Columns 0 to 8 are a public channel's (NULL for another id), 9 and 10 a
// direct message's members, 11 and 12 a group's owner and name, 13 the
// group's members as a JSON array in the order they were added.
constexpr std::string_view kConversationById =
    "SELECT c.id, c.kind, c.name, c.topic, c.position, c.private, c.view_roles, c.read_only, c.post_roles, "
    "d.a, d.b, g.owner, g.name, "
    "CASE WHEN g.channel_id IS NULL THEN NULL ELSE (SELECT json_group_array(user_id) FROM "
    "(SELECT user_id FROM group_members WHERE channel_id = ?1 ORDER BY rowid)) END "
    "FROM (SELECT ?1 AS id) q "
    "LEFT JOIN channels c ON c.id = q.id AND c.kind < 2 "
    "LEFT JOIN dms d ON d.channel_id = q.id "
    "LEFT JOIN groups g ON g.channel_id = q.id";

Result<ConversationRow> read_conversation(Row& r, std::int64_t id) {
  if (r.opt_int64(0)) {
    auto channel = channel_from_row(r, false);
    if (!channel) return fail(std::move(channel).error());
    return ConversationRow(PublicChannelRow{std::move(*channel)});
  }
  if (auto a = r.opt_text(9)) {
    DmPair pair{std::move(*a), r.text(10)};
    if (!r.ok()) return fail(r.error());
    return ConversationRow(DmRow{std::move(pair)});
  }
  if (auto owner = r.opt_text(11)) {
    records::GroupInfo g;
    g.id = id;
    g.owner = std::move(*owner);
    g.name = r.text(12);
    const std::string members = r.text(13);
    // A failed read gives an empty string, so this one check covers columns 12 and 13 before the
    // JSON is parsed. A group without members reads as "[]", not NULL.
    if (!r.ok()) return fail(r.error());
    auto ids = json::read_text<std::vector<std::string>>(members);
    if (!ids) return fail(Error("column 13: the group's members do not read"));
    g.members = std::move(*ids);
    return ConversationRow(GroupRow{std::move(g)});
  }
  // A wrongly typed column 0, 9 or 11 also came back as nullopt above; without this check it would
  // pass for a missing conversation.
  if (!r.ok()) return fail(r.error());
  return fail(Error(Code::not_found, "no such conversation"));
}

}  // namespace

Result<ConversationRow> find_conversation(Db& db, std::int64_t id) {
  auto conn = db.lock();
  auto row = query::one<ConversationRow>(conn, kConversationById, [&](Row& r) { return read_conversation(r, id); }, id);
  if (!row) return fail(std::move(row).error());
  // Unknown ids already fail inside read_conversation; this guards the dereference below.
  if (!*row) return fail(Error(Code::not_found, "no such conversation"));
  return std::move(**row);
}

}  // namespace qev::db
