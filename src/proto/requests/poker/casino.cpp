/*
 * Compiles the copying, moving, comparison and reading of Bet and CasinoReq, the readers being
 * thin calls into the engine's tagged-read templates.
 */
#include "proto/requests/poker/casino.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

Bet::Bet() = default;
Bet::Bet(const Bet&) = default;
// Since the move is noexcept, an exception thrown while moving the variant would terminate the
// program.
Bet::Bet(Bet&&) noexcept = default;
Bet& Bet::operator=(const Bet&) = default;
Bet& Bet::operator=(Bet&&) noexcept = default;
Bet::~Bet() = default;
bool Bet::operator==(const Bet& other) const {
  return static_cast<const OneOf&>(*this) == static_cast<const OneOf&>(other);
}

bool read_bet(json::ValueReader& r, Bet& out) { return json::read_tagged(r, out); }
bool read_bet_quick(json::TextReader& r, Bet& out) { return json::read_tagged_quick(r, out); }

CasinoReq::CasinoReq() = default;
CasinoReq::CasinoReq(const CasinoReq&) = default;
CasinoReq::CasinoReq(CasinoReq&&) noexcept = default;
CasinoReq& CasinoReq::operator=(const CasinoReq&) = default;
CasinoReq& CasinoReq::operator=(CasinoReq&&) noexcept = default;
CasinoReq::~CasinoReq() = default;
// Cast to the base, as in Bet, to avoid calling itself; Play's defaulted comparison in turn uses
// Bet::operator== for its bet.
bool CasinoReq::operator==(const CasinoReq& other) const {
  return static_cast<const OneOf&>(*this) == static_cast<const OneOf&>(other);
}

bool read_casino_req(json::ValueReader& r, CasinoReq& out) { return json::read_tagged(r, out); }
bool read_casino_req_quick(json::TextReader& r, CasinoReq& out) { return json::read_tagged_quick(r, out); }

}  // namespace qev::requests
