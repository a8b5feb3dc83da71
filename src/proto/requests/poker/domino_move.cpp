/*
 * Holds the compiled bodies behind Move: its copying, its comparison and its two readers by tag.
 */
#include "proto/requests/poker/domino_move.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

Move::Move() = default;
Move::Move(const Move&) = default;
Move::Move(Move&&) noexcept = default;
Move& Move::operator=(const Move&) = default;
Move& Move::operator=(Move&&) noexcept = default;
Move::~Move() = default;
// Compares as OneOf on purpose; without the casts the operator would call itself without end.
bool Move::operator==(const Move& other) const {
  return static_cast<const OneOf&>(*this) == static_cast<const OneOf&>(other);
}

bool read_move(json::ValueReader& r, Move& out) { return json::read_tagged(r, out); }
bool read_move_quick(json::TextReader& r, Move& out) { return json::read_tagged_quick(r, out); }

}  // namespace qev::requests
