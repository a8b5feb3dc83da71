// What bots say at a poker table: the situations they react to
// (ChatTrigger), the three tiers of lines (teasing lines every bot shares,
// each personality's own lines, and plain lines by skill level), the choice
// of whether a bot speaks and which line it picks without repeating what the
// table heard lately, and the situation a bot's own decided action amounts
// to. Pacing (how often a table and a bot may speak) belongs to the room.
//
// The lines are the program's fixed content. Everything here is pure apart
// from advancing the stream it is given; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "poker/bots/profiles.hpp"
#include "poker/fair.hpp"
#include "poker/game.hpp"

namespace qev::poker {

struct BotView;

// The situation a bot may comment on. Values 0..10 are situations; `none`
// (11) means there is nothing to say.
enum class ChatTrigger : std::uint8_t {
  won_no_showdown = 0,  // the bot won the pot without a showdown
  won_showdown = 1,     // the bot won at the showdown
  won_big_pot = 2,      // the bot won a big pot
  lost_showdown = 3,    // the bot lost at the showdown
  bad_beat = 4,         // the bot lost with a strong hand
  went_all_in = 5,      // the bot went all in
  called_all_in = 6,    // the bot called an all-in
  other_big_pot = 7,    // another player won a big pot
  busted = 8,           // the bot ran out of chips
  other_busted = 9,     // another player ran out of chips
  sat_down = 10,        // a player sat down at the table
  none = 11,
};

inline constexpr std::size_t kChatTriggers = 11;

namespace talk {

// A generic line's level tag: a bot Level number, or kAnyLevel.
inline constexpr std::uint8_t kAnyLevel = 5;

struct GenericLine {
  std::uint8_t tag;
  std::string_view text;
};

// The shared teasing lines of `trigger` (none for ChatTrigger::none).
std::span<const std::string_view> shared_lines(ChatTrigger trigger);

// The generic lines of `trigger`, each with its level tag.
std::span<const GenericLine> generic_lines(ChatTrigger trigger);

// The personality's own lines for `trigger`, chosen by the profile's name;
// empty for a trigger it has no line for and for the fallback "Bot".
std::vector<std::string_view> lines(const BotProfile& profile, ChatTrigger trigger);

// Whether the bot speaks on `trigger`, and which line. `level` is the bot's
// Level number (0..4); `recent` the lines its table heard lately, compared
// as whole texts. Draws, in order: the chance (below(10000) / 10000 against
// min(chattiness x the trigger's weight, 0.9)); for each tier that has a
// candidate, below(100) for the first two tiers and then below(k) for the
// pick. A tier without candidates draws nothing.
// REQUIRES: trigger is not ChatTrigger::none.
std::optional<std::string> maybe_say(ChatTrigger trigger, std::uint8_t level, const BotProfile& profile,
                                     std::span<const std::string> recent, FairStream& stream);

}  // namespace talk

namespace room {

// The situation of a bot's decided action: calling a player who is all in
// for more than the bot's street bet is `called_all_in`; going all in (or a
// no-limit raise to the most it may) is `went_all_in` while it could raise,
// else `called_all_in`; anything else is `none`.
ChatTrigger chat_trigger(const BotView& view, Act kind, std::uint64_t amount);

}  // namespace room
}  // namespace qev::poker
