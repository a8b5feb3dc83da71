// Messages of every conversation (public channels, direct messages and
// groups alike), their reactions and their attached files.
//
// A sealed (end-to-end encrypted) message is stored with an empty content
// and the JSON of its Sealed record in `sealed`; the server shows it with
// kSealedPlaceholder as its content, which older clients display.
//
// Thread safety: every operation takes the Db's lock for its whole run;
// functions taking Conn& run on a lock their caller holds.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"
#include "proto/sealed.hpp"

namespace qev::db {

inline constexpr std::string_view kSealedPlaceholder =
    "\xF0\x9F\x94\x92 This message is end-to-end encrypted. Update Qev to read it.";

// Reads the message columns "id, channel_id, author, content, created_at,
// edited_at, reply_to, sealed" (0 to 7), reactions and attachments left
// empty. A seal that does not read as a Sealed counts as none.
// Errors: a column of the wrong type.
[[nodiscard]] Result<records::MessageInfo> message_from_row(Row& row);

struct NewMessage {
  std::int64_t channel_id = 0;
  std::string author{};
  std::string content{};  // not stored for a sealed message
  std::optional<std::int64_t> reply_to{};
  std::vector<std::string> file_ids{};  // uploads to attach, in this order
  std::optional<sealed::Sealed> sealed{};
};

// Stores the message at `now` and attaches the listed files that belong to
// no message yet (others are passed over without an error), in one
// transaction: a message is either stored with its attachments or not at
// all, so a failure never leaves one that a client's retry would double.
// Gives the message as stored, its attachments in upload order.
// Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<records::MessageInfo> insert_message(Db& db, const NewMessage& message,
                                                          std::int64_t now);

struct Page {
  std::vector<records::MessageInfo> messages{};  // oldest first
  bool complete = false;                       // no older message remains
};

// One page of the conversation's history before `before` (none: from the
// newest), with reactions and attachments: n = 1 for a limit of 0, else at
// most 100. Unreadable rows are skipped. Errors: SQLite's.
[[nodiscard]] Result<Page> messages_before(Db& db, std::int64_t channel_id,
                                           std::optional<std::int64_t> before, std::uint32_t limit);

// The message with its reactions and attachments.
// Errors: Code::not_found without a message; SQLite's.
[[nodiscard]] Result<records::MessageInfo> message_by_id(Db& db, std::int64_t id);
[[nodiscard]] Result<records::MessageInfo> message_by_id(Conn& conn, std::int64_t id);

// Replaces the content (or, with a seal, stores the seal and an empty
// content), stamps edited_at = now, checkpoints, and gives the message as it
// now stands; none when it does not exist. Errors: SQLite's.
[[nodiscard]] Result<std::optional<records::MessageInfo>> edit_message(
    Db& db, std::int64_t id, std::string_view content, const std::optional<sealed::Sealed>& seal,
    std::int64_t now);

// Deletes the message with its reactions and files in one transaction, then
// checkpoints; gives the ids of the files whose rows went (the caller
// removes them from disk). An unknown id gives none. Errors: SQLite's (then
// nothing changed).
[[nodiscard]] Result<std::vector<std::string>> delete_message(Db& db, std::int64_t id);

// Adds the member's reaction (at `now`; a repeat changes nothing) or
// removes it (a missing one is no error). Errors: SQLite's.
[[nodiscard]] Status set_reaction(Db& db, std::int64_t message_id, std::string_view emoji,
                                  std::string_view user, bool add, std::int64_t now);

// The distinct emoji on the message.
// Errors: SQLite's (a count behind a limit never reads as 0).
[[nodiscard]] Result<std::int64_t> count_reaction_emojis(Db& db, std::int64_t message_id);

// The reactions of each message: per emoji, in the order emoji were first
// used, its members in the order they reacted. Messages without reactions
// are absent; unreadable rows are skipped; a failure gives what was read.
std::map<std::int64_t, std::vector<records::Reaction>> reactions_for(
    Conn& conn, std::span<const std::int64_t> message_ids);

// The attachments of each message in upload order, as reactions_for.
std::map<std::int64_t, std::vector<records::FileMeta>> files_for(
    Conn& conn, std::span<const std::int64_t> message_ids);

}  // namespace qev::db
