#include "casino/reply.hpp"

#include "poker/tourney/rules.hpp"

namespace qev::casino {

std::string chips_text(std::uint64_t chips) { return poker::tourney::group_thousands(chips); }

}  // namespace qev::casino
