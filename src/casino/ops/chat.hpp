// The casino chat and the emotes at its tables. One chat room is shared by
// everyone in the casino: its last 150 lines are kept in the database
// ("casino_chat", oldest first) so that they outlive a restart, each new
// line goes at once to every client of casino level 13 or more, members
// are held to a pace of lines, and a line's author or the staff may take
// it down. Emotes at the casino's tables go to the table's people and are
// forgotten; a member sends at most one emote every 900 ms across all
// tables, poker tables included (emote_allowed is that one limit).
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "casino/reply.hpp"
#include "casino/state.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/stored/chat.hpp"

namespace qev::casino {
class Casino;
struct Asker;
}  // namespace qev::casino

namespace qev::casino::chat {

inline constexpr std::string_view kChatKey = "casino_chat";
inline constexpr std::size_t kKeptLines = 150;
inline constexpr std::size_t kLineChars = 300;
inline constexpr std::size_t kNameChars = 40;
// A member's pace: no more than 8 lines within 10,000 ms, none within
// 600 ms of the one before.
inline constexpr std::size_t kLinesPerWindow = 8;
inline constexpr std::uint64_t kWindowMs = 10'000;
inline constexpr std::uint64_t kGapMs = 600;
// The per-member maps are pruned of stale members once they hold more.
inline constexpr std::size_t kPruneAbove = 4'096;
inline constexpr std::size_t kEmoteChars = 16;
inline constexpr std::uint64_t kEmoteGapMs = 900;
// The first client level that is sent the chat.
inline constexpr std::uint8_t kChatLevel = 13;

// A line as the chat keeps it: split into words at every control character
// (U+0000-U+001F, U+007F-U+009F) and Unicode white space, joined by single
// spaces, cut to 300 characters (a cut may leave a space at the end).
std::string clean(std::string_view text);

// Takes the stored lines when `text` reads as a list of lines (the first
// 150, the highest id as the last one given out); anything else leaves the
// chat empty. Either way the chat counts as loaded.
void load(Chat& chat, const std::optional<std::string>& text);

// Posts `text` by `uid` (shown as `name`) at wall `now_ms`: the new line,
// or the refusal "say something first" (nothing left after cleaning) or
// "slow down a little: a few seconds between lines" (too many or too soon).
// A refused line takes no id and leaves no time in the member's pace.
[[nodiscard]] Result<stored::ChatLine, std::string> post_line(Chat& chat, std::string_view uid,
                                                              std::string_view name, std::string_view text,
                                                              std::uint64_t now_ms);

// The kept lines as stored: a JSON array, oldest first.
std::string history_json(const Chat& chat);
std::vector<stored::ChatLine> recent(const Chat& chat);

// Takes line `id` down: "that line's gone already" when it is not kept,
// "only staff can take down someone else's line" when `uid` is neither its
// author nor `staff`.
[[nodiscard]] Result<void, std::string> take_down(Chat& chat, std::string_view uid, bool staff, std::uint64_t id);

// The one emote limit of every table: false (and nothing changes) when the
// member's last accepted emote is less than 900 ms before `now` (service
// ms); otherwise notes `now` and gives true.
bool emote_allowed(LastTimes& times, std::string_view uid, std::uint64_t now);

// An emote at a casino table, to send.
struct TableEmote {
  std::vector<std::string> to;  // the table's watchers and seated members, in byte order
  poker::msg::GameEmote msg;
};

// The emote `emote` of `uid` at table `table` of `game` at service `now`:
// the refusals "that isn't an emote" (not 1 to 16 characters), "that table
// has closed", "sit down to send those" (no seat of the member's own);
// none when the emote limit drops it.
[[nodiscard]] Result<std::optional<TableEmote>, std::string> table_emote(State& state, std::string_view uid,
                                                                         records::TableGame game,
                                                                         std::uint64_t table, std::string_view emote,
                                                                         std::uint64_t now);

// The requests. Each loads the kept lines first when no chat request has
// since the start (a read that fails is refused with internal and tried
// again next time, so that it is never taken for an empty chat and written
// over).
Reply post(Casino& c, const Asker& who, std::string_view text);
Reply log(Casino& c);
Reply remove(Casino& c, const Asker& who, std::uint64_t id);
// Answers nothing, or a refusal; sends the emote itself.
Reply game_emote(Casino& c, const Asker& who, records::TableGame game, std::uint64_t table, std::string_view emote);

}  // namespace qev::casino::chat
