/*
 * Keeps the public channels: reading them, creating, editing, deleting and reordering them. Rows
 * become records in channel_from_row, which relies on a fixed column order shared by the two
 * SELECTs that feed it. The changes to an existing channel finish by reading it back through
 * maybe_channel, so the caller gets what the table now holds. Where several statements belong
 * together they run in one transaction, and an early return before the commit leaves the table as
 * it was.
 */
#include "db/channels.hpp"

#include <algorithm>
#include <limits>

#include "db/codes.hpp"
#include "db/conversation.hpp"
#include "db/query.hpp"

namespace qev::db {

namespace {

using records::ChannelInfo;
using records::ChannelKind;

// Columns 0 to 8 must stay in the order channel_from_row reads them. The test on kind makes a
// hidden conversation look like a missing row.
constexpr std::string_view kChannelById =
    "SELECT c.id, c.kind, c.name, c.topic, c.position, c.private, c.view_roles, c.read_only, c.post_roles "
    "FROM channels c WHERE c.id = ?1 AND c.kind < 2";

// Tells three outcomes apart: an error, an empty optional for no such public channel, and the
// channel.
Result<std::optional<ChannelInfo>> maybe_channel(Conn& conn, std::int64_t id) {
  return query::one<ChannelInfo>(conn, kChannelById, [](Row& r) { return channel_from_row(r, false); }, id);
}

}  // namespace

Result<ChannelInfo> channel_from_row(Row& r, bool with_last) {
  ChannelInfo c;
  c.id = r.int64(0);
  c.kind = r.int64(1) == kKindVoice ? ChannelKind::voice : ChannelKind::text;
  c.name = r.text(2);
  c.topic = r.text(3);
  const std::int64_t position = r.int64(4);
  c.private_ = r.flag(5);
  c.view_roles = parse_role_list(r.text(6));
  c.read_only = r.flag(7);
  c.post_roles = parse_role_list(r.text(8));
  // Columns 9 and 10 exist only in the query of channels(), so reading them has to be asked for.
  if (with_last) {
    c.last_message = r.opt_int64(9);
    c.last_from = r.opt_text(10);
  }
  // One check after all the reads covers every column, and it comes before position is judged,
  // because a failed read leaves no position worth testing.
  if (!r.ok()) return fail(r.error());
  // The column can hold 64 bits but the record has 32; 3000000000 is refused here rather than
  // wrapped to a negative position.
  if (position < std::numeric_limits<std::int32_t>::min() || position > std::numeric_limits<std::int32_t>::max()) {
    return fail(Error("column 4: position outside 32 bits"));
  }
  c.position = static_cast<std::int32_t>(position);
  return c;
}

Result<ChannelInfo> channel(Conn& conn, std::int64_t id) {
  auto c = maybe_channel(conn, id);
  if (!c) return fail(std::move(c).error());
  // Turns the empty optional into an error, for callers that need the channel to exist.
  if (!*c) return fail(Error(Code::not_found, "no such channel"));
  return std::move(**c);
}

Result<ChannelInfo> channel(Db& db, std::int64_t id) {
  auto conn = db.lock();
  return channel(conn, id);
}

Result<std::vector<ChannelInfo>> channels(Db& db) {
  auto conn = db.lock();
  // The subquery picks at most one message, so a channel gives one row however many messages it
  // has. The LEFT JOIN keeps a channel without messages, with NULL for its message id and author.
  return query::all<ChannelInfo>(
      conn,
      "SELECT c.id, c.kind, c.name, c.topic, c.position, c.private, c.view_roles, c.read_only, c.post_roles, "
      "m.id, m.author FROM channels c LEFT JOIN messages m ON m.id = (SELECT MAX(id) FROM messages WHERE "
      "channel_id = c.id) WHERE c.kind < 2 ORDER BY c.kind, c.position, c.id",
      [](Row& r) { return channel_from_row(r, true); });
}

Result<ChannelInfo> create_channel(Conn& conn, std::string_view name, ChannelKind kind, bool private_,
                                   std::span<const std::int64_t> view_roles, std::int64_t now) {
  const std::int64_t kind_code = kind == ChannelKind::voice ? kKindVoice : kKindText;
  // Positions 0, 1 and 4 give 5. With no channel of the kind, MAX is NULL and COALESCE makes it
  // -1, which gives 0.
  auto next = query::integer(conn, "SELECT COALESCE(MAX(position), -1) + 1 FROM channels WHERE kind = ?1", kind_code);
  const auto position = static_cast<std::int32_t>(next ? *next : 0);
  std::vector<std::int64_t> kept;
  // The same list is stored and returned, so the record agrees with the row; for a public channel
  // both are empty.
  if (private_) kept.assign(view_roles.begin(), view_roles.end());
  if (auto r = query::run(conn,
                          "INSERT INTO channels(kind, name, topic, position, created_at, private, view_roles) "
                          "VALUES (?1, ?2, '', ?3, ?4, ?5, ?6)",
                          kind_code, name, position, now, private_, join_ids(kept));
      !r) {
    return fail(std::move(r).error());
  }
  ChannelInfo c;
  // Must be read before any other insert on this connection, which would replace it. The rest of
  // the record comes from the arguments, without reading the row again.
  c.id = conn.last_insert_rowid();
  c.kind = kind;
  c.name = std::string(name);
  c.position = position;
  c.private_ = private_;
  c.view_roles = std::move(kept);
  return c;
}

Result<ChannelInfo> create_channel(Db& db, std::string_view name, ChannelKind kind, bool private_,
                                   std::span<const std::int64_t> view_roles, std::int64_t now) {
  auto conn = db.lock();
  return create_channel(conn, name, kind, private_, view_roles, now);
}

Result<std::optional<ChannelInfo>> edit_channel(Db& db, std::int64_t id, const std::optional<std::string>& name,
                                                const std::optional<std::string>& topic) {
  auto conn = db.lock();
  {
    // Both changes or neither.
    auto tx = Transaction::begin_if(conn, name && topic);
    if (!tx) return fail(std::move(tx).error());
    if (name) {
      if (auto r = query::run(conn, "UPDATE channels SET name = ?2 WHERE id = ?1", id, *name); !r) {
        return fail(std::move(r).error());
      }
    }
    if (topic) {
      if (auto r = query::run(conn, "UPDATE channels SET topic = ?2 WHERE id = ?1", id, *topic); !r) {
        return fail(std::move(r).error());
      }
    }
    // Empty when only one field was given: that single UPDATE has already committed by itself.
    if (*tx) {
      if (auto s = (*tx)->commit(); !s) return fail(std::move(s).error());
    }
  }
  // The old name and topic leave the log (and so the disk) at once.
  checkpoint(conn);
  // An UPDATE that matches no row is no error, so an unknown id shows only here, as an empty
  // result.
  return maybe_channel(conn, id);
}

Result<std::optional<ChannelInfo>> set_channel_access(Db& db, std::int64_t id, bool private_,
                                                      std::span<const std::int64_t> view_roles, bool read_only,
                                                      std::span<const std::int64_t> post_roles) {
  auto conn = db.lock();
  // A list whose flag is off is stored empty, so roles from an earlier setting do not come back
  // when the flag is turned on again.
  if (auto r = query::run(conn,
                          "UPDATE channels SET private = ?2, view_roles = ?3, read_only = ?4, post_roles = ?5 "
                          "WHERE id = ?1 AND kind < 2",
                          id, private_, private_ ? join_ids(view_roles) : std::string(), read_only,
                          read_only ? join_ids(post_roles) : std::string());
      !r) {
    return fail(std::move(r).error());
  }
  return maybe_channel(conn, id);
}

Result<DeletedChannel> delete_channel(Db& db, std::int64_t id) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  // Doubles as the check that the id is a public channel. It runs before the content is deleted,
  // so the id of a hidden conversation cannot cost it its messages.
  auto removed = query::run(conn, "DELETE FROM channels WHERE id = ?1 AND kind < 2", id);
  if (!removed) return fail(std::move(removed).error());
  if (*removed == 0) return DeletedChannel{};
  auto files = conversation::delete_content(conn, id);
  if (!files) return fail(std::move(files).error());
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  checkpoint(conn);
  return DeletedChannel{true, std::move(*files)};
}

Result<std::optional<std::vector<ChannelInfo>>> move_channel(Db& db, std::int64_t id,
                                                             std::optional<std::int64_t> before) {
  using Moved = std::optional<std::vector<ChannelInfo>>;
  auto conn = db.lock();
  // The order is read and written under one hold and in one transaction,
  // so concurrent moves and creations never interleave into duplicates.
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  auto kind = query::one<std::int64_t>(conn, "SELECT kind FROM channels WHERE id = ?1 AND kind < 2", query::int0, id);
  if (!kind) return fail(std::move(kind).error());
  // An empty optional means the move was impossible; an empty vector, as below, means it changed
  // nothing.
  if (!*kind) return Moved();
  // The position stays at 64 bits here, so a value that channel_from_row would refuse can still be
  // read and renumbered.
  struct Place {
    std::int64_t id = 0;
    std::int64_t position = 0;
  };
  // Needs every channel of the kind: one left out would keep its old position and could end up
  // sharing it with a renumbered channel.
  auto order = query::all_or_nothing<Place>(
      conn, "SELECT id, position FROM channels WHERE kind = ?1 ORDER BY position, id",
      [](Row& r) {
        Place p{r.int64(0), r.int64(1)};
        return query::checked(r, p);
      },
      **kind);
  if (!order) return fail(std::move(order).error());
  // Has to come before the search below, which would not find the channel in a list it was taken
  // out of.
  if (before == id) return Moved(std::vector<ChannelInfo>());

  std::vector<std::int64_t> ids;
  for (const Place& p : *order) {
    if (p.id != id) ids.push_back(p.id);
  }
  if (before) {
    auto at = std::find(ids.begin(), ids.end(), *before);
    // The list holds one kind only, so a channel of the other kind is not found either.
    if (at == ids.end()) return Moved();
    ids.insert(at, id);
  } else {
    ids.push_back(id);
  }

  // Each channel's place in the list becomes its position, which also closes gaps. With channels
  // 10, 11, 12 at 0, 1, 2, moving 12 before 11 gives 10, 12, 11: channel 10 stays, 12 gets 1 and
  // 11 gets 2, and the result lists 12 and then 11.
  std::vector<std::int64_t> changed;
  for (std::size_t j = 0; j < ids.size(); ++j) {
    // The search cannot fail: each id in the list, the moved one included, came from order in this
    // same transaction.
    const auto was = std::find_if(order->begin(), order->end(), [&](const Place& p) { return p.id == ids[j]; });
    if (was->position == static_cast<std::int64_t>(j)) continue;
    if (auto r = query::run(conn, "UPDATE channels SET position = ?2 WHERE id = ?1", ids[j],
                            static_cast<std::int64_t>(j));
        !r) {
      return fail(std::move(r).error());
    }
    changed.push_back(ids[j]);
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());

  std::vector<ChannelInfo> out;
  for (std::int64_t changed_id : changed) {
    auto c = maybe_channel(conn, changed_id);
    if (!c) return fail(std::move(c).error());
    if (*c) out.push_back(std::move(**c));
  }
  return Moved(std::move(out));
}

}  // namespace qev::db
