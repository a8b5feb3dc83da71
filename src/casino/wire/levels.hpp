// Poker messages per client level. A client speaks one of the casino
// levels 11 to 15, fixed at login; newer servers send messages, tables and
// enum values that older clients do not know, so before a message goes to a
// session a copy that its level can show is made, or none when the level
// cannot show the message at all. Which session may see a message (a seated
// player, a watcher, one addressee) is decided before this step; this step
// only adapts the form.
//
// By level (each step on the result of the one before):
//   15 and above  the message unchanged
//   below 15      no domino: "dom_tables", "dom", a "game_emote" from a
//                 domino table and a "table_invite" to one are dropped;
//                 "casino" loses its domino entries (the "state" lists and
//                 statistics, the "stats" win lists) and drops a domino
//                 "round" and a domino "big_win"
//   13 and below  "casino" "cheered" and "cheer_sent" dropped
//   13 and 12     a "hard" bot shows as "regular" in snapshot seats, rating
//                 rows, player cards and tournament entrants
//   12            "rl_tables", "rl", "casino_chat", "casino_chat_gone",
//                 "gm_cert" and a roulette "game_emote" dropped
//   11 and below  every kind from "say" to "game_emote" dropped; an "emote"
//                 shows as its picture (emote_glyph); "hard" shows as
//                 "regular" and "genius" as "shark" in snapshot seats,
//                 player cards and tournament entrants
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "poker/msg/poker_msg.hpp"

namespace qev::net {

// The newest client level; every level above it is served as it.
inline constexpr std::uint8_t kNewestLevel = 15;
// The oldest level with a form of its own; every level below it is served as it.
inline constexpr std::uint8_t kOldestLevel = 11;

// What a level makes of a message.
enum class Copy : std::uint8_t {
  same,     // the message as it stands
  dropped,  // nothing: the level cannot show it
  changed,  // the adapted copy
};

// Adapts `message` for `level`: `same` and `dropped` leave `out` untouched,
// `changed` puts the copy in it. What for_client_version does without
// copying a message that stays the same.
Copy adapt(const poker::PokerMsg& message, std::uint8_t level, poker::PokerMsg& out);

// A copy of `message` for a session of client level `level`, or none when
// that level gets nothing. The message passed in is never changed.
std::optional<poker::PokerMsg> for_client_version(const poker::PokerMsg& message, std::uint8_t level);

// The picture form of an emote for clients of level 11 and below: a text
// that does not begin with "e:" unchanged; otherwise the picture named by
// the rest ("laugh", "cry", "cool", "boss", "wow", "angry", "think", "nice",
// "love", "rich", "gg", "aces", "sob", "lol", "badbeat", "bag", "king"),
// the fire for any other rest.
std::string emote_glyph(std::string_view text);

}  // namespace qev::net
