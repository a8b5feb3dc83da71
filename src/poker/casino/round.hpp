// The one-player casino round: a member's Bet is checked and priced, the
// round's fair stream is derived from the house seed, the member's seed, the
// game and the nonce, the bet is played by its game, and the Outcome tells
// what the round staked, its feed line and its statistics key. Everything
// between the member's request and the booking that is game logic.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"
#include "proto/requests/poker/casino.hpp"

namespace qev::poker::casino {

using requests::Bet;

inline constexpr std::string_view kRoundLabel = "qev-casino round v1";
inline constexpr std::string_view kCasinoCommitLabel = "qev-casino commit v1";

// The text of a game in round seeds, statistics keys and game keys:
// "slots", ..., "reel_row" for Reels, "ember_dragon" for Dragon, ...
std::string_view key(CasinoGame game);
// The game whose key text is exactly `text` (byte for byte).
std::optional<CasinoGame> from_key(std::string_view text);

// The game a bet belongs to.
CasinoGame game(const Bet& bet);

// Whether the bet may be played: its game's own checks, then its stake
// against the one-player limits. The first failing test decides.
Check check(const Bet& bet);

// The chips the bet takes from the bank before the round; saturating.
std::uint64_t cost(const Bet& bet);

// SHA-256("qev-casino commit v1" || seed): shown before the seed is used as
// a house seed.
Seed commit(const Seed& seed);

// SHA-256("qev-casino round v1" || house || client || key(game) || nonce as
// 8 bytes LE): the key of the round's stream.
Seed round_seed(const Seed& house, const Seed& client, CasinoGame game, std::uint64_t nonce);
FairStream round_stream(const Seed& house, const Seed& client, CasinoGame game, std::uint64_t nonce);

// Plays a bet that check accepted with the round's stream; `jackpot` is the
// progressive prize the round may win (the Zezovez Edizizo for the slot, the
// machine's pool for Reel Row and the remastered machines). Refuses the bet's
// check text, and the three bets played elsewhere: "blackjack is dealt a
// step at a time" and the two Rodiz Uzuroz bets.
Result<Outcome, std::string> play(const Bet& bet, FairStream& stream, std::uint64_t jackpot);

// The chips the round staked (for a one-player round, the cost taken).
std::uint64_t wagered(const Outcome& outcome);
// The game a round counts as: the three forms of the reel machines all
// count as reels.
CasinoGame game_of(const Outcome& outcome);
// The statistics key: the game's key, or "reel_row:<machine>" for the three
// forms of the reel machines.
std::string game_key(const Outcome& outcome);
// The round's one-line text for the big-win feed.
std::string describe(const Outcome& outcome);

// "slots", "ember_dragon" and "reel_row:" followed by a machine number
// below 12 ("+" allowed, leading zeros allowed).
bool is_stats_key(std::string_view text);

// paid * 100 / wagered (0 when nothing was wagered).
std::uint64_t multiple_x100(std::uint64_t paid, std::uint64_t wagered);

// A multiplier in hundredths as text: "1.25", "1.5", "25", "1K", "1.5K".
std::string multiplier_text(std::uint64_t x100);

}  // namespace qev::poker::casino
