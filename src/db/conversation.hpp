// Helpers shared by the queries of messages, channels and groups, on the
// caller's locked connection. Internal to the database folder.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"

namespace qev::db::conversation {

// Deletes everything a conversation holds: its messages' reactions, its
// messages' file rows, its messages, its key shares and key requests. Gives
// the ids of the files whose rows went, for the caller to remove from disk
// once its transaction has committed. Errors: SQLite's.
[[nodiscard]] Result<std::vector<std::string>> delete_content(Conn& conn, std::int64_t channel_id);

// reactions_for and files_for (messages.hpp) that report a failure instead
// of giving fewer entries.
[[nodiscard]] Result<std::map<std::int64_t, std::vector<records::Reaction>>> reactions(
    Conn& conn, std::span<const std::int64_t> message_ids);
[[nodiscard]] Result<std::map<std::int64_t, std::vector<records::FileMeta>>> attachments(
    Conn& conn, std::span<const std::int64_t> message_ids);

}  // namespace qev::db::conversation
