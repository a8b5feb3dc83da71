// The single-player casino. A member's app sends CasinoReq inside the
// `casino` request; handle answers it. Every round is committed before it
// is played: each member's session holds a hidden house seed whose
// commitment the member was shown; the member sends a seed of its own and
// echoes the commitment; the round's numbers come from a stream keyed by
// both seeds, the game and the round's number; the reply reveals the house
// seed, and a fresh one takes its place.
//
// Each round is one transaction: the stake, the house take, the pools it
// feeds and pays, the payout, the member's progress, the statistics and the
// at-risk entry of an open hand land together or not at all. A round that
// does not land changes neither chips nor the open hand and standing bets;
// the house seed it used is spent all the same (it is never revealed, and a
// new round always uses a fresh one).
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "casino/reply.hpp"
#include "poker/msg/player.hpp"
#include "proto/requests/poker/casino.hpp"

namespace qev::casino {

class Casino;
struct Asker;
namespace ledger {
class Txn;
}

namespace rounds {

// The client level that plays each kind of bet: reels and dragon from 12;
// row, slots_plus, dragon_plus and remaster from 13; the rest from 11.
std::uint8_t least_level(const requests::Bet& bet);

// Answers one casino request of the asker, from a client of her level.
Reply handle(Casino& c, const Asker& who, const requests::CasinoReq& req);

// One committed round of any bet but the two dragon bets.
[[nodiscard]] Result<poker::CasinoRes, Refusal> play(Casino& c, const Asker& who, const poker::Seed& commit,
                                                     const poker::Seed& seed, const requests::Bet& bet);

// One committed round of the Rodiz Uzuroz.
[[nodiscard]] Result<poker::CasinoRes, Refusal> dragon(Casino& c, const Asker& who, const poker::Seed& commit,
                                                       const poker::Seed& seed, std::uint64_t bet,
                                                       std::uint32_t growth, records::Feature feature);

// Sends `res` to every member who has the casino open, in member id order,
// once `txn` has landed; a big win of reels or dragon only to sessions of
// level 12 or more.
void broadcast(Casino& c, ledger::Txn& txn, const poker::CasinoRes& res);

}  // namespace rounds
}  // namespace qev::casino
