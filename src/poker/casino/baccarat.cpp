/*
 * Deals a baccarat coup and pays bets on it. play runs deal_coup first and hands the cards to
 * settle, which works out totals and pairs from the cards alone, so several sets of bets can be
 * settled against one coup. The stream advances while dealing, not while settling.
 */
#include "poker/casino/baccarat.hpp"

#include "poker/casino/chips.hpp"
#include "poker/casino/shoe.hpp"

namespace qev::poker::casino::baccarat {
namespace {

// Applies once Player has taken a third card; `third` is that card's value, 0 to 9, not its rank.
// On a banker total of 3, a third card worth 8 makes Banker stand.
bool banker_draws(unsigned banker, unsigned third) {
  switch (banker) {
    case 0:
    case 1:
    case 2: return true;
    case 3: return third != 8;
    case 4: return third >= 2 && third <= 7;
    case 5: return third >= 4 && third <= 7;
    case 6: return third == 6 || third == 7;
    default: return false;
  }
}

}  // namespace

unsigned card_value(Card c) {
  if (c.rank() == 12) return 1;
  return c.rank() < 8 ? c.rank() + 2 : 0;
}

unsigned total(std::span<const Card> hand) {
  unsigned sum = 0;
  for (Card c : hand) sum += card_value(c);
  return sum % 10;
}

Check check_bets(const Bets& b) {
  if (b.player == 0 && b.banker == 0 && b.tie == 0 && b.player_pair == 0 && b.banker_pair == 0)
    return fail(std::string("put chips on Player, Banker, Tie or a pair"));
  if (b.tie > 25'000 || b.player_pair > 25'000 || b.banker_pair > 25'000)
    return fail(std::string("the most on Tie or a pair is 25,000"));
  return {};
}

Coup deal_coup(FairStream& stream) {
  Shoe shoe = Shoe::new_(8);
  Coup coup;
  coup.player.push_back(shoe.draw(stream));
  coup.banker.push_back(shoe.draw(stream));
  coup.player.push_back(shoe.draw(stream));
  coup.banker.push_back(shoe.draw(stream));
  const unsigned p = total(coup.player);
  const unsigned b = total(coup.banker);
  // An 8 or 9 on either side ends the coup at two cards each.
  if (p >= 8 || b >= 8) return coup;
  if (p <= 5) {
    const Card third = shoe.draw(stream);
    coup.player.push_back(third);
    if (banker_draws(b, card_value(third))) coup.banker.push_back(shoe.draw(stream));
  } else if (b <= 5) {
    // Player stood on 6 or 7, so Banker draws on 0 to 5 without consulting banker_draws.
    coup.banker.push_back(shoe.draw(stream));
  }
  return coup;
}

Settlement settle(const Bets& bets, std::span<const Card> player, std::span<const Card> banker) {
  const unsigned p = total(player);
  const unsigned b = total(banker);
  Settlement s;
  if (p > b) {
    s.winner = BacWinner::player;
    s.returned = sat_mul(bets.player, 2);
  } else if (b > p) {
    s.winner = BacWinner::banker;
    // A stake of 30 wins 28 (28.5 cut down) and returns 58.
    s.returned = sat_add(bets.banker, mul_div(bets.banker, 95, 100));
  } else {
    s.winner = BacWinner::tie;
    s.returned = sat_add(sat_add(bets.player, bets.banker), sat_mul(bets.tie, 9));
  }
  // Pairs go by rank, not value: King and Queen both count 0 but are no pair. A third card plays
  // no part.
  s.player_pair = player.size() >= 2 && player[0].rank() == player[1].rank();
  s.banker_pair = banker.size() >= 2 && banker[0].rank() == banker[1].rank();
  if (s.player_pair) s.returned = sat_add(s.returned, sat_mul(bets.player_pair, 12));
  if (s.banker_pair) s.returned = sat_add(s.returned, sat_mul(bets.banker_pair, 12));
  return s;
}

outcome::Baccarat play(const Bets& bets, FairStream& stream) {
  Coup coup = deal_coup(stream);
  const Settlement s = settle(bets, coup.player, coup.banker);
  outcome::Baccarat out;
  out.bets = bets;
  out.player_total = static_cast<std::uint8_t>(total(coup.player));
  out.banker_total = static_cast<std::uint8_t>(total(coup.banker));
  // The totals are taken before these moves, which leave the coup's hands unspecified.
  out.player = std::move(coup.player);
  out.banker = std::move(coup.banker);
  out.winner = s.winner;
  out.player_pair = s.player_pair;
  out.banker_pair = s.banker_pair;
  out.paid = s.returned;
  return out;
}

}  // namespace qev::poker::casino::baccarat
