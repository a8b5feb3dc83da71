// What a member's app can check of a single-player round once the house
// seed is revealed: the seed is the one whose commitment it was shown, and
// replaying the bet from the two seeds, the game and the round's number
// gives the very outcome the server reported. The pools a round played for
// are part of its outcome, so the replay needs nothing the app was not
// sent.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "poker/casino/blackjack.hpp"
#include "poker/casino/craps.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/round.hpp"
#include "poker/msg/player.hpp"
#include "proto/requests/poker/casino.hpp"

namespace qev::casino::testing {

namespace verify {

namespace pc = poker::casino;

inline poker::FairStream stream_of(const poker::RoundReveal& r, records::CasinoGame game) {
  return pc::round_stream(r.server_seed, r.client_seed, game, r.nonce);
}

// The outcome the bet gives from the revealed seeds.
inline std::optional<pc::Outcome> replay(const poker::RoundReveal& r, const requests::Bet& bet) {
  namespace b = requests::bet;
  const records::CasinoGame game = pc::game(bet);
  poker::FairStream stream = stream_of(r, game);
  if (const auto* d = get_if<b::Dragon>(&bet)) {
    const auto& o = std::get<pc::outcome::Dragon>(r.outcome);
    return pc::Outcome(pc::dragon::play_feature(d->bet, d->growth, o.pools, records::Feature::spin, stream));
  }
  if (const auto* d = get_if<b::DragonPlus>(&bet)) {
    const auto& o = std::get<pc::outcome::Dragon>(r.outcome);
    return pc::Outcome(pc::dragon::play_feature(d->bet, d->growth, o.pools, d->feature, stream));
  }
  if (const auto* bj = get_if<b::Blackjack>(&bet)) {
    // The hand is dealt from the round's stream; the member's moves, which
    // the outcome lists, are played on it again.
    const auto& o = std::get<pc::outcome::Blackjack>(r.outcome);
    pc::blackjack::BlackjackGame game_state = pc::blackjack::start(bj->chips, stream);
    for (records::BjAction a : o.actions) {
      if (!pc::blackjack::act(game_state, a)) return std::nullopt;
    }
    return pc::Outcome(pc::blackjack::outcome(game_state));
  }
  std::uint64_t pool = 0;
  if (const auto* s = std::get_if<pc::outcome::Slots>(&r.outcome)) pool = s->jackpot_pool;
  if (const auto* row = std::get_if<pc::outcome::Row>(&r.outcome)) pool = row->pool;
  if (const auto* re = std::get_if<pc::outcome::Remaster>(&r.outcome)) pool = re->pool;
  auto played = pc::play(bet, stream, pool);
  if (!played) return std::nullopt;
  return *played;
}

// A roll of the craps layout the member had before it (the member's last
// craps reply showed it).
inline std::optional<pc::Outcome> replay_roll(const poker::RoundReveal& r, const pc::craps::CrapsGame& before) {
  poker::FairStream stream = stream_of(r, records::CasinoGame::craps);
  return pc::Outcome(pc::craps::roll(before, stream).second);
}

}  // namespace verify

// The round reveals the seed of the commitment `shown` under number `nonce`
// and replays to its reported outcome.
inline ::testing::AssertionResult fair(const poker::RoundReveal& r, const poker::Seed& shown, std::uint64_t nonce,
                                       const std::optional<poker::casino::Outcome>& replayed) {
  if (poker::casino::commit(r.server_seed) != shown) return ::testing::AssertionFailure() << "not the seed shown";
  if (r.commit != shown) return ::testing::AssertionFailure() << "another commitment reported";
  if (r.nonce != nonce) return ::testing::AssertionFailure() << "round " << r.nonce << ", not " << nonce;
  if (!replayed) return ::testing::AssertionFailure() << "the bet does not replay";
  if (!(*replayed == r.outcome)) return ::testing::AssertionFailure() << "the replay differs";
  return ::testing::AssertionSuccess();
}

}  // namespace qev::casino::testing
