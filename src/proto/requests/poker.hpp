// The poker and casino requests that travel in Request::Poker ("msg"):
// ToServer and every message nested in it (CasinoReq, Bet, Spot, CmsReq,
// Move, Action), their bodies and records. The declarations live in
// proto/requests/poker/; this header gathers them for the community request
// catalogue.
//
// Plain data, safe to share between threads once built.
#pragma once

#include "proto/requests/poker/to_server.hpp"  // IWYU pragma: export
