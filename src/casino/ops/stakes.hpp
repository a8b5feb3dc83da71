// Stakes and settlement at the casino's table rooms (blackjack, craps,
// baccarat, roulette and dominó). Every chip a member puts on a table leaves
// the member's record through take_stake, inside the transaction that also
// lands the room's change, so that a bet never stands without its chips nor
// chips go without their bet. Everything a room returns (its messages, the
// chips it gives back, each player's finished round) goes through settle,
// from a request, from the tick or from a member's departure.
//
// Chips come back into a record only through the payouts a room's output
// carries (payouts.hpp); a round record books the member's progress and the
// casino's books, never chips.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/records/casino_enums.hpp"

namespace qev::stored {
struct Record;
}
namespace qev::poker {
struct TickOutput;
}

namespace qev::casino {

class Casino;
namespace ledger {
class Txn;
}

namespace rooms {

using records::TableGame;

// The house take booked when a stake is taken, in basis points: blackjack
// 25, craps 70, baccarat 53, roulette 100, dominó none (its take is booked
// at the settlement instead).
std::uint64_t stake_take_bp(TableGame game);
// The house take of each dominó player's wager, booked with the round.
inline constexpr std::uint64_t kDominoSettleBp = 100;

// Takes `stake` from `record` (the member's record as `txn` holds it), books
// the game's house take and, once `txn` lands, sends the member the stored
// profile. A stake of 0 does nothing at all. The caller commits.
// REQUIRES: stake <= record.chips.
void take_stake(Casino& c, ledger::Txn& txn, TableGame game, std::string_view uid, stored::Record& record,
                std::uint64_t stake);

// Carries out a casino room's output, which it consumes: each message to
// the member it names, then each result in the order the room put it in: a
// payout credited (owed when it cannot be stored), a player's finished
// round booked on the player's record (progress, statistics and the
// casino's books, with the dominó house take) in a transaction of its own,
// and the player sent the profile with the round's gains.
// REQUIRES: no transaction of the casino is open.
void settle(Casino& c, poker::TickOutput&& out);

}  // namespace rooms
}  // namespace qev::casino
