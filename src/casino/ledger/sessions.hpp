// Casino sessions and the at-risk map. Every member who plays the
// single-player casino has a CasinoSession: the hidden house seed of the
// member's next committed round, that round's number, and what the member
// has open between requests (a blackjack hand, standing craps bets).
// Sessions live in memory only; the chips riding in their open rounds are
// mirrored in the database as the at-risk map ("casino_at_risk", member id
// to chips), written in the same transaction as the stake or payout that
// changes them, so that a restart, which loses every session, gives them
// back before the casino takes its first request.
//
// Thread safety: sessions belong to the casino's state (state.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "casino/id_hash.hpp"
#include "casino/ledger/values.hpp"
#include "poker/casino/blackjack.hpp"
#include "poker/casino/craps.hpp"
#include "poker/fair.hpp"

namespace qev::poker {
class OsRandom;
}

namespace qev::casino::ledger {

class Txn;

inline constexpr std::string_view kAtRisk = "casino_at_risk";

// A single-player blackjack hand dealt and not finished, with the seeds and
// number of the round it was dealt in (revealed when it ends).
struct OpenBlackjack {
  poker::casino::blackjack::BlackjackGame hand;
  poker::Seed house{};
  poker::Seed client{};
  std::uint64_t nonce = 0;
};

struct CasinoSession {
  std::optional<OpenBlackjack> blackjack{};
  poker::casino::craps::CrapsGame craps{};
  poker::Seed seed{};        // the house seed of the next committed round
  std::uint64_t nonce = 1;   // the number of that round
};

using Sessions = std::unordered_map<std::string, CasinoSession, IdHash, std::equal_to<>>;

// The member's session, made with a fresh seed and nonce 1 on first use.
CasinoSession& casino_session(Sessions& sessions, std::string_view uid, poker::OsRandom& random);

// The chips riding in the session's open rounds: every stake of the open
// blackjack hand and its insurance, and every craps bet (saturating).
std::uint64_t riding(const CasinoSession& session);

// The stored map; empty when missing or unreadable.
ChipsByMember at_risk(Txn& txn);
// Sets the member's entry to `chips` (removing it at 0); writes only when
// that changes the map.
void mark_at_risk(Txn& txn, std::string_view uid, std::uint64_t chips);

}  // namespace qev::casino::ledger
