/*
 * Writes chip counts for the casino's sentences with grouped digits.
 */
#include "casino/reply.hpp"

#include "poker/chips.hpp"

namespace qev::casino {

std::string chips_text(std::uint64_t chips) { return poker::group_thousands(chips); }

}  // namespace qev::casino
