/*
 * Stores, pages, edits and deletes messages, along with the reactions and file rows that hang off
 * them. Reading takes two steps: message rows come first, then fill() runs one statement for
 * reactions and one for files over all their ids and merges the results by message id. A sealed
 * message is written with empty content and its seal as JSON, and reads back with
 * kSealedPlaceholder as its content. Functions taking Db& hold its lock for their whole run, while
 * those taking Conn& work under the caller's lock. Deletions gather the file ids before dropping
 * the rows and hand them to the caller.
 */
#include "db/messages.hpp"

#include <algorithm>
#include <limits>

#include "db/conversation.hpp"
#include "db/keys.hpp"
#include "db/query.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/sealed.hpp"

namespace qev::db {

namespace {

using records::FileMeta;
using records::MessageInfo;
using records::Reaction;

// read_message picks columns by position, 0 for id up to 7 for sealed. The page query in
// messages_before repeats this list, so a change to the columns or their order has to be made in
// all three places.
constexpr std::string_view kMessageById =
    "SELECT id, channel_id, author, content, created_at, edited_at, reply_to, sealed FROM messages WHERE id = ?1";

// The ids as a JSON array, bound to one parameter and read back by
// json_each: the statement's text stays constant whatever the list.
std::string id_array(std::span<const std::int64_t> ids) {
  std::string out = "[";
  for (std::int64_t id : ids) {
    // Past the opening bracket the string is longer than 1 only once an id is in it, so no comma
    // leads: 4 and 9 give [4,9], and no ids give [].
    if (out.size() > 1) out.push_back(',');
    out += std::to_string(id);
  }
  out.push_back(']');
  return out;
}

using query::done;

}  // namespace

// ---- shared helpers

namespace conversation {

namespace {

// The reactions and attachments of the messages whose ids `ids` (a JSON
// array) names, each statement run once for the whole list.
Result<std::map<std::int64_t, std::vector<Reaction>>> reactions_of(Conn& conn, const std::string& ids) {
  // Groups rows by message, then by emoji in order of first use. Rows x by ann, y by bob, x by cy
  // on one message become x {ann, cy}, then y {bob}.
  std::map<std::int64_t, std::vector<Reaction>> out;
  auto s = query::each(
      conn,
      "SELECT message_id, emoji, user_id FROM reactions WHERE message_id IN (SELECT value FROM json_each(?1)) "
      "ORDER BY created_at, rowid",
      [&](Row& r) {
        // All columns are read before r.ok() is asked, and the map is touched only afterwards, so
        // a row that does not read leaves no empty entry behind.
        const std::int64_t message = r.int64(0);
        std::string emoji = r.text(1);
        std::string user = r.text(2);
        if (!r.ok()) return;
        auto& list = out[message];
        auto it = std::find_if(list.begin(), list.end(), [&](const Reaction& x) { return x.emoji == emoji; });
        if (it == list.end()) list.push_back(Reaction{std::move(emoji), {std::move(user)}});
        else it->users.push_back(std::move(user));
      },
      ids);
  if (!s) return fail(std::move(s).error());
  return out;
}

Result<std::map<std::int64_t, std::vector<FileMeta>>> attachments_of(Conn& conn, const std::string& ids) {
  std::map<std::int64_t, std::vector<FileMeta>> out;
  auto s = query::each(
      conn,
      "SELECT message_id, id, name, mime, size, width, height FROM files WHERE message_id IN "
      "(SELECT value FROM json_each(?1)) ORDER BY created_at, rowid",
      [&](Row& r) {
        const std::int64_t message = r.int64(0);
        FileMeta f{r.text(1), r.text(2), r.text(3), query::non_negative(r.int64(4)),
                   static_cast<std::uint32_t>(r.bits(5)), static_cast<std::uint32_t>(r.bits(6))};
        if (r.ok()) out[message].push_back(std::move(f));
      },
      ids);
  if (!s) return fail(std::move(s).error());
  return out;
}

}  // namespace

Result<std::map<std::int64_t, std::vector<Reaction>>> reactions(Conn& conn,
                                                                std::span<const std::int64_t> message_ids) {
  // Without ids there is nothing to look up, so no statement runs.
  if (message_ids.empty()) return std::map<std::int64_t, std::vector<Reaction>>();
  return reactions_of(conn, id_array(message_ids));
}

Result<std::map<std::int64_t, std::vector<FileMeta>>> attachments(Conn& conn,
                                                                  std::span<const std::int64_t> message_ids) {
  if (message_ids.empty()) return std::map<std::int64_t, std::vector<FileMeta>>();
  return attachments_of(conn, id_array(message_ids));
}

// Reactions and files are found through the channel's message rows, so those rows must go after
// both. No transaction is opened here: when a later step fails, the earlier deletes stand unless
// the caller's own transaction undoes them.
Result<std::vector<std::string>> delete_content(Conn& conn, std::int64_t channel_id) {
  if (auto r = query::run(
          conn, "DELETE FROM reactions WHERE message_id IN (SELECT id FROM messages WHERE channel_id = ?1)",
          channel_id);
      !r) {
    return fail(std::move(r).error());
  }
  // Read before the file rows are deleted, since afterwards nothing would tell which files
  // belonged to the channel.
  auto ids = query::all<std::string>(
      conn, "SELECT id FROM files WHERE message_id IN (SELECT id FROM messages WHERE channel_id = ?1)",
      query::text0, channel_id);
  if (!ids) return ids;
  if (auto r = query::run(
          conn, "DELETE FROM files WHERE message_id IN (SELECT id FROM messages WHERE channel_id = ?1)",
          channel_id);
      !r) {
    return fail(std::move(r).error());
  }
  if (auto r = query::run(conn, "DELETE FROM messages WHERE channel_id = ?1", channel_id); !r) {
    return fail(std::move(r).error());
  }
  if (auto s = drop_channel_keys(conn, channel_id); !s) return fail(std::move(s).error());
  return ids;
}

}  // namespace conversation

// ---- messages

namespace {

// Fills each message's reactions and attachments.
Status fill(Conn& conn, std::vector<MessageInfo>& messages) {
  if (messages.empty()) return {};
  std::vector<std::int64_t> list;
  list.reserve(messages.size());
  for (const MessageInfo& m : messages) list.push_back(m.id);
  const std::string ids = id_array(list);  // once for both statements
  auto reactions = conversation::reactions_of(conn, ids);
  if (!reactions) return fail(std::move(reactions).error());
  auto files = conversation::attachments_of(conn, ids);
  if (!files) return fail(std::move(files).error());
  // Each list is moved out of its map, so an id may occur only once in `messages`; a second
  // message with the same id would get emptied lists. A message with no entry keeps its lists as
  // they are.
  for (MessageInfo& m : messages) {
    if (auto it = reactions->find(m.id); it != reactions->end()) m.reactions = std::move(it->second);
    if (auto it = files->find(m.id); it != files->end()) m.attachments = std::move(it->second);
  }
  return {};
}

// Reads the message columns into `m`; false when a column does not read.
// Filled in place: a page reads up to 101 of them.
bool read_message(Row& r, MessageInfo& m) {
  // The seal is read first because it decides the content below: with a readable seal the
  // placeholder is used and the content column is not read at all.
  if (auto text = r.opt_text(7)) {
    // A seal that does not read leaves a plain message with its stored text.
    if (auto seal = stored::read_sealed(*text)) m.sealed = std::move(*seal);
  }
  m.id = r.int64(0);
  m.channel_id = r.int64(1);
  m.author = r.text(2);
  m.content = m.sealed ? std::string(kSealedPlaceholder) : r.text(3);
  m.created_at = r.int64(4);
  m.edited_at = r.opt_int64(5);
  m.reply_to = r.opt_int64(6);
  // Covers every column read above. On false `m` may be partly filled, so callers must drop it.
  return r.ok();
}

}  // namespace

Result<MessageInfo> message_from_row(Row& r) {
  MessageInfo m;
  if (!read_message(r, m)) return fail(r.error());
  return m;
}

// The plain map has no room for an error. A caller that must tell a failed read from a message
// without reactions needs conversation::reactions instead.
std::map<std::int64_t, std::vector<Reaction>> reactions_for(Conn& conn, std::span<const std::int64_t> message_ids) {
  return query::or_else(conversation::reactions(conn, message_ids), "reading reactions");
}

std::map<std::int64_t, std::vector<FileMeta>> files_for(Conn& conn, std::span<const std::int64_t> message_ids) {
  return query::or_else(conversation::attachments(conn, message_ids), "reading attachments");
}

Result<MessageInfo> insert_message(Db& db, const NewMessage& message, std::int64_t now) {
  // Serialised before the lock is taken, so other users of the database do not wait for it.
  // Without a seal this stays empty and the column becomes NULL.
  std::optional<std::string> seal;
  if (message.sealed) seal = json::to_json(*message.sealed);
  // With a seal, any text in message.content is kept out of the database.
  const std::string_view content = message.sealed ? std::string_view() : std::string_view(message.content);

  auto conn = db.lock();
  // A message with attachments is several statements: one transaction, so
  // that a failure stores nothing and the client's retry stores it once.
  auto tx = Transaction::begin_if(conn, !message.file_ids.empty());
  if (!tx) return fail(std::move(tx).error());
  if (auto r = query::run(conn,
                          "INSERT INTO messages(channel_id, author, content, created_at, reply_to, sealed) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                          message.channel_id, message.author, content, now, message.reply_to, seal);
      !r) {
    return fail(std::move(r).error());
  }
  MessageInfo stored;
  // Relies on the message id being SQLite's rowid. The lock is still held, so no other insert on
  // this connection can come between.
  stored.id = conn.last_insert_rowid();
  stored.channel_id = message.channel_id;
  stored.author = message.author;
  stored.content = message.sealed ? std::string(kSealedPlaceholder) : message.content;
  stored.created_at = now;
  stored.reply_to = message.reply_to;
  stored.sealed = message.sealed;
  // Empty when the message has no file ids; the single insert above is then complete by itself.
  if (*tx) {
    for (const std::string& file : message.file_ids) {
      // Only a file that no message carries yet joins this one.
      if (auto r = query::run(conn, "UPDATE files SET message_id = ?2 WHERE id = ?1 AND message_id IS NULL", file,
                              stored.id);
          !r) {
        return fail(std::move(r).error());
      }
    }
    // Read back instead of built from file_ids: an update that matches no row is no error, so an
    // unknown or already attached file is simply missing from the result.
    const std::int64_t ids[] = {stored.id};
    auto files = conversation::attachments(conn, ids);
    if (!files) return fail(std::move(files).error());
    if (auto it = files->find(stored.id); it != files->end()) stored.attachments = std::move(it->second);
    if (auto s = (*tx)->commit(); !s) return fail(std::move(s).error());
  }
  return stored;
}

Result<Page> messages_before(Db& db, std::int64_t channel_id, std::optional<std::int64_t> before,
                             std::uint32_t limit) {
  // Keeps the page between 1 and 100: a limit of 0 reads 1 message, 500 reads 100.
  const std::int64_t n = limit == 0 ? 1 : std::min<std::int64_t>(limit, 100);
  auto conn = db.lock();
  Page page;
  page.messages.reserve(static_cast<std::size_t>(n));
  std::int64_t fetched = 0;
  // One row more than the page tells whether older messages remain.
  auto s = query::each(
      conn,
      "SELECT id, channel_id, author, content, created_at, edited_at, reply_to, sealed FROM messages\n"
      "       WHERE channel_id = ?1 AND id < ?2 ORDER BY id DESC LIMIT ?3",
      [&](Row& r) {
        // Counts rows that do not read as well, so `complete` depends on what is stored and not on
        // how many messages made it into the page.
        ++fetched;
        // Drops the extra row once the page is full. If an earlier row did not read, the extra one
        // takes its place.
        if (static_cast<std::int64_t>(page.messages.size()) >= n) return;
        if (!read_message(r, page.messages.emplace_back())) page.messages.pop_back();
      },
      channel_id, before.value_or(std::numeric_limits<std::int64_t>::max()), n + 1);
  if (!s) return fail(std::move(s).error());
  // The query runs newest first so that its LIMIT keeps the messages closest to `before`; callers
  // get them with ids ascending.
  std::reverse(page.messages.begin(), page.messages.end());
  // With a limit of 50 the query asks for 51 rows: 51 fetched means older messages remain, 50 or
  // fewer means the start of the channel is reached.
  page.complete = fetched <= n;
  if (auto f = fill(conn, page.messages); !f) return fail(std::move(f).error());
  return page;
}

Result<MessageInfo> message_by_id(Conn& conn, std::int64_t id) {
  auto row = query::one<MessageInfo>(conn, kMessageById, message_from_row, id);
  if (!row) return fail(std::move(row).error());
  // The outer result holds a database error, the inner optional a missing row; only the latter
  // becomes not_found, which edit_message depends on.
  if (!*row) return fail(Error(Code::not_found, "no such message"));
  // A vector of one, so that fill() serves single messages and pages alike.
  std::vector<MessageInfo> one{std::move(**row)};
  if (auto f = fill(conn, one); !f) return fail(std::move(f).error());
  return std::move(one.front());
}

Result<MessageInfo> message_by_id(Db& db, std::int64_t id) {
  auto conn = db.lock();
  return message_by_id(conn, id);
}

Result<std::optional<MessageInfo>> edit_message(Db& db, std::int64_t id, std::string_view content,
                                                const std::optional<sealed::Sealed>& seal, std::int64_t now) {
  std::optional<std::string> seal_json;
  if (seal) seal_json = json::to_json(*seal);
  auto conn = db.lock();
  // Both columns are written every time, so an edit without a seal turns a sealed message into a
  // plain one, and an edit with a seal clears the stored text. An unknown id updates nothing and
  // is no error here.
  if (auto r = query::run(conn, "UPDATE messages SET content = ?2, edited_at = ?3, sealed = ?4 WHERE id = ?1", id,
                          seal ? std::string_view() : content, now, seal_json);
      !r) {
    return fail(std::move(r).error());
  }
  // The old text leaves the log (and so the disk) at once.
  checkpoint(conn);
  // Reading back is what reveals an unknown id, given as an empty optional. The update is already
  // stored by now, so any other error from here does not mean that the edit was undone.
  auto message = message_by_id(conn, id);
  if (!message) {
    if (message.error().is(Code::not_found)) return std::optional<MessageInfo>();
    return fail(std::move(message).error());
  }
  return std::optional<MessageInfo>(std::move(*message));
}

Result<std::vector<std::string>> delete_message(Db& db, std::int64_t id) {
  auto conn = db.lock();
  auto tx = Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  if (auto r = query::run(conn, "DELETE FROM messages WHERE id = ?1", id); !r) return fail(std::move(r).error());
  if (auto r = query::run(conn, "DELETE FROM reactions WHERE message_id = ?1", id); !r) {
    return fail(std::move(r).error());
  }
  // Must come before the file rows are deleted. An unknown message id ends up with an empty list
  // and success.
  auto ids = query::all<std::string>(conn, "SELECT id FROM files WHERE message_id = ?1", query::text0, id);
  if (!ids) return ids;
  if (auto r = query::run(conn, "DELETE FROM files WHERE message_id = ?1", id); !r) {
    return fail(std::move(r).error());
  }
  if (auto s = tx->commit(); !s) return fail(std::move(s).error());
  // Runs after the commit because SQLite cannot checkpoint the log while this connection's write
  // transaction is open.
  checkpoint(conn);
  return ids;
}

Status set_reaction(Db& db, std::int64_t message_id, std::string_view emoji, std::string_view user, bool add,
                    std::int64_t now) {
  auto conn = db.lock();
  // Both directions tolerate repeats: OR IGNORE skips a row that a uniqueness constraint rejects,
  // leaving the stored one with its first time, and deleting an absent reaction succeeds. The
  // status therefore does not tell whether anything changed.
  if (add) {
    return done(query::run(
        conn, "INSERT OR IGNORE INTO reactions(message_id, emoji, user_id, created_at) VALUES (?1, ?2, ?3, ?4)",
        message_id, emoji, user, now));
  }
  return done(query::run(conn, "DELETE FROM reactions WHERE message_id = ?1 AND emoji = ?2 AND user_id = ?3",
                         message_id, emoji, user));
}

Result<std::int64_t> count_reaction_emojis(Db& db, std::int64_t message_id) {
  auto conn = db.lock();
  // Counts different emojis, not reactions: three users with x and one with y give 2. A message
  // without reactions, or an unknown one, gives 0.
  return query::integer(conn, "SELECT COUNT(DISTINCT emoji) FROM reactions WHERE message_id = ?1", message_id);
}

}  // namespace qev::db
