#include "proto/requests/poker/casino.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_bet(json::ValueReader& r, Bet& out) { return json::detail::read_tagged_value(r, out); }

bool read_casino_req(json::ValueReader& r, CasinoReq& out) { return json::detail::read_tagged_value(r, out); }

}  // namespace qev::requests
