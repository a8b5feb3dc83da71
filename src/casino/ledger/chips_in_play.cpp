#include "casino/ledger/chips_in_play.hpp"

#include "casino/state.hpp"

namespace qev::casino {

std::uint64_t chips_in_play(const State&, std::string_view) {
  // The poker tables, tournaments and table rooms join the state with their
  // requests; until then nobody has chips on a table.
  return 0;
}

}  // namespace qev::casino
