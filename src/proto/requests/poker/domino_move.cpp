#include "proto/requests/poker/domino_move.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_move(json::ValueReader& r, Move& out) { return json::detail::read_tagged_value(r, out); }

}  // namespace qev::requests
