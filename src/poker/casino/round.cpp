// The seeds of a one-player round and the dispatch of a bet to its game.
#include "poker/casino/round.hpp"

#include <array>

#include "poker/casino/baccarat.hpp"
#include "poker/casino/dice.hpp"
#include "poker/casino/keno.hpp"
#include "poker/casino/plinko.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/reels.hpp"
#include "poker/casino/remaster.hpp"
#include "poker/casino/roulette.hpp"
#include "poker/casino/slots.hpp"
#include "proto/crypto.hpp"

namespace qev::poker::casino {

Seed commit(const Seed& seed) { return crypto::sha256({kCasinoCommitLabel, ByteView(seed)}); }

Seed round_seed(const Seed& house, const Seed& client, CasinoGame game, std::uint64_t nonce) {
  std::array<std::uint8_t, 8> le;
  // Writes the lowest byte first by shifting, so the seed does not depend on the machine's byte
  // order. Nonce 258 becomes 2, 1 and six zeros.
  for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(nonce >> (8 * i));
  // The order of the parts is fixed; changing it or a label would give other results for the same
  // seeds.
  return crypto::sha256({kRoundLabel, ByteView(house), ByteView(client), key(game), ByteView(le)});
}

FairStream round_stream(const Seed& house, const Seed& client, CasinoGame game, std::uint64_t nonce) {
  return FairStream(round_seed(house, client, game, nonce));
}

// Dispatches on the bet's variant index, so the case numbers must follow the order of the bet
// kinds. The stream is advanced by the game played, so it should be fresh for the round.
Result<Outcome, std::string> play(const Bet& b, FairStream& stream, std::uint64_t jackpot) {
  namespace bet = requests::bet;
  // Checked before any draw, so a refused bet leaves the stream untouched.
  if (Check c = check(b); !c) return fail(std::move(c).error());
  switch (b.index()) {
    // The jackpot goes only to the slot games, Reel Row and the remastered machines; the other
    // games take no pool.
    case 0: return Outcome(slots::spin(qev::get<bet::Slots>(b).line_bet, stream, jackpot));
    case 1: return Outcome(roulette::spin(qev::get<bet::Roulette>(b).chips, stream));
    case 2: return Outcome(baccarat::play(qev::get<Bets>(b), stream));
    case 3: {
      const auto& v = qev::get<bet::Dice>(b);
      return Outcome(dice::roll(v.chips, v.chance, v.over, stream));
    }
    case 4: {
      const auto& v = qev::get<bet::Keno>(b);
      return Outcome(keno::play(v.chips, v.picks, stream));
    }
    case 5: {
      const auto& v = qev::get<bet::Plinko>(b);
      return Outcome(plinko::drop(v.chips, v.risk, v.rows, stream));
    }
    // Cases 6, 8 and 11 refuse without drawing, because these games need state or pools that this
    // call does not carry.
    case 6: return fail(std::string("blackjack is dealt a step at a time"));
    case 7: {
      const auto& v = qev::get<bet::Reels>(b);
      return Outcome(reels::play(v.machine, v.bet, v.buy, stream));
    }
    case 8: return fail(std::string("Rodiz Uzuroz is played with its jackpots' pools (dragon::play)"));
    case 9: {
      const auto& v = qev::get<bet::Row>(b);
      return Outcome(reelrow::play(v.machine, v.bet, v.feature, stream, jackpot));
    }
    case 10: {
      const auto& v = qev::get<bet::SlotsPlus>(b);
      return Outcome(slots::spin_feature(v.line_bet, v.feature, stream, jackpot));
    }
    case 11: return fail(std::string("Rodiz Uzuroz is played with its jackpots' pools (dragon::play_feature)"));
    // Takes every index not listed above, so a new kind of bet needs its own case or it would be
    // read as a remastered machine's.
    default: {
      const auto& v = qev::get<bet::Remaster>(b);
      return Outcome(remaster::spin(v.machine, v.bet, v.feature, v.ante, stream, jackpot));
    }
  }
}

}  // namespace qev::poker::casino
