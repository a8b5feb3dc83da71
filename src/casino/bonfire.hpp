// The Bonfire: the casino's daily prize draw. Every round a member (not a
// bot) plays throws embers on the current fire and a hundredth of the
// stake into its pool (feed, called by the round's bookkeeping). A fire
// burns for 24 hours from when it was laid; the tick lights it when its
// time comes (the Owner of the Game and Game Masters may light it early).
// Lighting draws up to 14 winners by ember weight from the seed whose
// commitment everyone was shown, pays them, keeps the draw in a short
// history ("casino_bonfire_draws", newest first, at most 10), announces it
// and lays the next fire with a fresh seed and the unpaid part of the pool
// plus 1,000,000 chips.
//
// A lighting is one transaction: the winners' chips, the draw and the next
// fire land together or not at all; a lighting that fails publishes
// nothing and is tried again by the next tick. A winner whose record cannot
// be read is owed the prize ("casino_bonfire_owed") until it can.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "casino/ledger/values.hpp"
#include "casino/reply.hpp"
#include "proto/stored/bonfire.hpp"

namespace qev::casino {
class Casino;
struct Asker;
namespace ledger {
class Txn;
}
}  // namespace qev::casino

namespace qev::casino::bonfire {

inline constexpr std::string_view kFireKey = "casino_bonfire";
inline constexpr std::string_view kDrawsKey = "casino_bonfire_draws";
inline constexpr std::string_view kOwedKey = "casino_bonfire_owed";
inline constexpr std::uint64_t kFirstPool = 1'000'000;
inline constexpr std::uint64_t kPoolAdded = 1'000'000;
inline constexpr std::uint64_t kBurnMs = 86'400'000;
inline constexpr std::size_t kKeptDraws = 10;
inline constexpr std::size_t kTopRows = 10;
inline constexpr std::uint64_t kSaveEveryMs = 5'000;

// The current fire: the one in memory, else the stored one, else a new
// fire of round 1 (laid now with a fresh seed, unsaved). Errors: the stored
// fire could not be read from the database (then no fire is laid over it).
[[nodiscard]] Result<stored::Fire*> load(Casino& c, ledger::Txn& txn);

// Writes the fire; a failure is ignored. Clears the changed flag and notes
// the time in every case.
void save(Casino& c);

// The stored draws, newest first; empty when missing or unreadable.
std::vector<stored::BonfireDraw> draws(ledger::Txn& txn);

// Feeds the fire for a round of `wagered` chips by the member named
// `name`: floor(wagered / 100) + 1 embers, and 1 % of the wager into the
// pool with the remainder carried in "frac". Put back should `txn` not
// commit. REQUIRES: uid is not a bot's.
[[nodiscard]] Status feed(Casino& c, ledger::Txn& txn, std::string_view uid, std::string_view name,
                          std::uint64_t wagered);

// Lights the current fire now. Errors: the transaction's; then nothing was
// paid or published and the fire is as it was.
[[nodiscard]] Status light(Casino& c);

// The tick's part: light a fire whose time has come, else save a changed
// fire at most every 5,000 ms; then pay what is owed to winners.
void tick(Casino& c);

// Pays the owed prizes whose records read now.
void pay_owed(Casino& c);

// The "bonfire" reply to the asker: the Bonfire as she sees it, after
// lighting it first when `light_now` is asked by the Owner of the Game or a
// Game Master (anyone else is refused).
Reply handle(Casino& c, const Asker& who, bool light_now);

}  // namespace qev::casino::bonfire
