// The community's own emoji, GIFs and soundboard sounds. Each takes the id
// of its stored file (files.hpp): an emoji's picture (kind 1), a GIF's
// unsent kind-0 file, a sound's kind-2 file. Emoji and GIF names are unique.
//
// Thread safety: every operation takes the Db's lock for its whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"
#include "proto/records/community.hpp"

namespace qev::db {

// The lists, each in the order the items were added. Unreadable rows are
// skipped (a length_ms that is not an integer, say); empty on failure.
std::vector<records::EmojiInfo> emojis(Db& db);
std::vector<records::ImageInfo> gifs(Db& db);  // width and height: their low 32 bits
std::vector<records::SoundInfo> sounds(Db& db);  // volume narrowed, length_ms its low 32 bits

// Whether the id is one of the community's GIFs; false on failure.
bool gif_exists(Db& db, std::string_view id);

// Each adds at `now` unless the id (or, for emoji and GIFs, the name) is
// taken; gives whether a row was added. Errors: SQLite's.
[[nodiscard]] Result<bool> add_emoji(Db& db, const records::EmojiInfo& emoji, std::int64_t now);
[[nodiscard]] Result<bool> add_gif(Db& db, const records::ImageInfo& gif, std::int64_t now);
[[nodiscard]] Result<bool> add_sound(Db& db, const records::SoundInfo& sound, std::int64_t now);

// Renames; false when the id is unknown or another one has the name (both
// then unchanged). Errors: SQLite's.
[[nodiscard]] Result<bool> rename_emoji(Db& db, std::string_view id, std::string_view name);
[[nodiscard]] Result<bool> rename_gif(Db& db, std::string_view id, std::string_view name);

// Sets the fields that are given, in one transaction; gives whether the
// sound exists. Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<bool> edit_sound(Db& db, std::string_view id,
                                      const std::optional<std::string>& name,
                                      const std::optional<std::string>& emoji,
                                      std::optional<float> volume);

// Deletes the emoji (its picture stays for drop_picture_if_unused or the
// sweep); gives whether one went. Errors: SQLite's.
[[nodiscard]] Result<bool> delete_emoji(Db& db, std::string_view id);

// Deletes the GIF and its own unsent kind-0 file row (never a message's
// attachment), or the sound and its kind-2 file row, in one transaction,
// then checkpoints; gives whether one went (the caller then removes the
// file of that id from disk). Errors: SQLite's (then nothing changed).
[[nodiscard]] Result<bool> delete_gif(Db& db, std::string_view id);
[[nodiscard]] Result<bool> delete_sound(Db& db, std::string_view id);

}  // namespace qev::db
