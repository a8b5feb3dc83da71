// Carrying out what the poker tables and tournaments report. A table never
// touches a player's record or the network itself: every command and tick
// returns a TickOutput, and apply_outcomes sends its messages (each table
// snapshot filled in with the players' ratings and staff badges) and books
// its result records: chips back into banks, finished hands and tournament
// places into progress, rake into the house take, rating changes into the
// players' records and the bots' stored ratings. Every player whose record
// changed is sent the profile as stored.
//
// Each result record is one transaction. A payout (a cash-out, a refund, a
// prize, a prize box) whose save fails is never lost and never shown as
// paid: its chips are owed (payouts.hpp), and a prize box's look waits in
// the state's owed looks until give_owed_looks stores it.
//
// Also here: the bots' ratings ("poker_bot_ratings") and the rating shown
// for a seat, which the player card and the leaderboards share.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "proto/records/casino_enums.hpp"
#include "proto/stored/rating.hpp"

namespace qev::poker {
struct Delivery;
struct PokerMsg;
struct TickOutput;
}  // namespace qev::poker

namespace qev::casino {

class Casino;
namespace ledger {
class Txn;
}

inline constexpr std::string_view kBotRatings = "poker_bot_ratings";

// Sends the output's messages and books its result records (the casino
// tables' kinds are their settlement's and pass unbooked); the (name, chips)
// and (name, name) lists are dropped. `table_id` names the poker table (cash
// or a tournament's) whose audience receives the messages meant for the
// whole table; 0, or a table that is gone, sends those to nobody.
void apply_outcomes(Casino& c, std::uint64_t table_id, poker::TickOutput out);
// The same with the audience given: for a table taken away before its
// results are booked (a closed table), so that no save counts its stacks
// as chips still in play.
void apply_outcomes(Casino& c, const std::set<std::string>& audience, poker::TickOutput out);

// Sends each message, decorated, to its recipient, or to every name of
// `audience` when it has none (nobody when the audience is empty).
void deliver(Casino& c, std::vector<poker::Delivery>& messages, const std::set<std::string>& audience);

// A "snapshot" with each seat's rating and, for members, staff badge filled
// in (no badge for a member who hides their title); any other message as
// it is.
poker::PokerMsg decorate_view(Casino& c, poker::PokerMsg msg);

// Stores the looks owed to members whose saves failed before (the tick
// calls it); what does not land stays owed.
void give_owed_looks(Casino& c);

// ---- Ratings

using BotRatings = std::map<std::string, stored::BotRating>;

// The rating a bot of `level` starts from: 800, 1,000, 1,075, 1,150, 1,450.
double default_rating(records::Level level);

// The stored bot ratings; empty when missing or unreadable.
BotRatings bot_ratings(Casino& c);
BotRatings bot_ratings(ledger::Txn& txn);
// Writes them, keys in ascending order, with the transaction.
void save_bot_ratings(ledger::Txn& txn, const BotRatings& ratings);

// The rating shown for the seat of `name` at `level` (5 a member, else a
// bot's Level), in whole points: a member's record's (1,000 without one, or
// when it cannot be read), a bot's stored one under its rating key, else
// its level's default.
std::uint32_t player_rating(Casino& c, std::string_view name, std::string_view shown, std::uint8_t level);

}  // namespace qev::casino
