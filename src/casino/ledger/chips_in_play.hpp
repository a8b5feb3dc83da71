// The chips a member has on tables and in unfinished tournaments right
// now. Every save of a player's record stores this count beside it as the
// held chips (ledger/txn.hpp), and the next start of the server gives held
// chips back, so that a stop never loses chips that were on a table. Chips
// in single-player rounds are not counted here: the at-risk map keeps those
// (ledger/sessions.hpp), so nothing comes back twice.
//
// Thread safety: reads the casino's state, on its executor.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::casino {

struct State;

// The sum over every poker table, registering or running tournament (the
// buy-in of each entry of the member still in) and casino table room, and
// what the member is owed from tables (payouts.hpp). Cannot fail.
std::uint64_t chips_in_play(const State& state, std::string_view uid);

}  // namespace qev::casino
