#include "poker/casino/dice.hpp"

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::dice {

outcome::Dice roll(std::uint64_t chips, std::uint16_t chance, bool over, FairStream& stream) {
  return settle(chips, chance, over, static_cast<std::uint16_t>(stream.below(10000)));
}

outcome::Dice settle(std::uint64_t chips, std::uint16_t chance, bool over, std::uint16_t roll) {
  outcome::Dice out{.chips = chips, .chance = chance, .over = over, .roll = roll};
  out.won = over ? out.roll >= 10000 - chance : out.roll < chance;
  // Two integer divisions, each rounding down: the same as chips * 9900 /
  // chance, kept in this form because it is the documented one.
  if (out.won) out.paid = cap_payout(mul_div(chips, 990'000, chance) / 100);
  return out;
}

}  // namespace qev::poker::casino::dice
