/*
 * Reads a bonus game's winnings and defines Outcome's special members.
 */
#include "poker/casino/outcome.hpp"

namespace qev::poker::casino {

std::uint64_t row_game_won(const RowGame& game) {
  // std::visit needs one return type, so each alternative's won must share its type.
  return std::visit([](const auto& g) { return g.won; }, game);
}

Outcome::Outcome() = default;
Outcome::Outcome(const Outcome&) = default;
Outcome::Outcome(Outcome&&) noexcept = default;
Outcome& Outcome::operator=(const Outcome&) = default;
Outcome& Outcome::operator=(Outcome&&) noexcept = default;
Outcome::~Outcome() = default;

}  // namespace qev::poker::casino
