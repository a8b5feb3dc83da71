// Punto banco baccarat, as the one-player game and the baccarat room play
// it: a coup dealt from a fresh eight-deck shoe, the third-card rules, and
// the settlement of the five bets of `Bets` against the coup.
//
// Pure functions of their arguments and the stream they advance.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "poker/casino/check.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::baccarat {

struct Coup {
  std::vector<Card> player{};  // two or three cards, in the order dealt
  std::vector<Card> banker{};
  bool operator==(const Coup&) const = default;
};

struct Settlement {
  BacWinner winner = BacWinner::player;
  bool player_pair = false;
  bool banker_pair = false;
  std::uint64_t returned = 0;  // stakes included
  bool operator==(const Settlement&) const = default;
};

// Ace 1, Two to Nine their pips, Ten to King 0.
unsigned card_value(Card c);

// The sum of the card values modulo 10.
unsigned total(std::span<const Card> hand);

// "put chips on Player, Banker, Tie or a pair" when everything is 0;
// "the most on Tie or a pair is 25,000" when one of those is above it.
Check check_bets(const Bets& bets);

// Player, Banker, Player, Banker from a fresh 8-deck shoe, then the
// third-card rules.
Coup deal_coup(FairStream& stream);

// Player 1:1, Banker 1:1 less 5% commission on the win (rounded down), Tie
// 8:1 with Player and Banker returned, each pair 11:1 whoever wins.
Settlement settle(const Bets& bets, std::span<const Card> player, std::span<const Card> banker);

// One-player coup: dealt, settled; no payout cap.
outcome::Baccarat play(const Bets& bets, FairStream& stream);

}  // namespace qev::poker::casino::baccarat
