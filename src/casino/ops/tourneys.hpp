// The requests of tournaments: the listing, setting one up (managers only),
// registering and unregistering, watching, calling one off, and the two
// sit-and-go kinds members start on their own, Bomb Pot and Bounty Poker.
// The tournament (poker::Tourney) runs itself on the tick; these handlers
// apply the server's limits, take buy-ins from the member's record and hand
// what the tournament reports (refunds, views) to apply_outcomes.
//
// A buy-in leaves the bank before the entry is made, stored with the held
// chips the entry adds, so that no entry ever exists without its chips (a
// registration may start a sit-and-go at once, which nothing takes back),
// and a stop between the two gives the buy-in back.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <string_view>

#include "casino/entry.hpp"
#include "casino/reply.hpp"
#include "proto/requests/poker/table_requests.hpp"

namespace qev::poker {
class Tourney;
}

namespace qev::casino {

struct Tables;

// The most regular tournaments kept (any phase, until the tick drops them),
// how far ahead a member-made one may start, and the most sit-and-gos of
// each kind not yet ended.
inline constexpr std::size_t kMostTourneys = 20;
inline constexpr std::uint64_t kStartWithinMs = 2'592'000'000;
inline constexpr std::size_t kMostSitAndGos = 40;

inline constexpr std::string_view kFridayOwner = "qev:friday";
inline constexpr std::string_view kBombOwner = "qev:bomb";
inline constexpr std::string_view kBountyOwner = "qev:bounty";

// Neither a Bomb Pot nor Bounty Poker.
bool is_regular(const poker::Tourney& t);
std::size_t count_regular(const Tables& t);

namespace tourneys {

namespace ts = requests::to_server;

Reply list(Casino& c, const Asker& who);
Reply create(Casino& c, const Asker& who, const ts::TourneyCreate& r);
Reply register_(Casino& c, const Asker& who, const ts::TourneyRegister& r);
Reply unregister(Casino& c, const Asker& who, const ts::TourneyUnregister& r);
Reply watch(Casino& c, const Asker& who, const ts::TourneyWatch& r);
Reply unwatch(Casino& c, const Asker& who, const ts::TourneyUnwatch& r);
Reply cancel(Casino& c, const Asker& who, const ts::TourneyCancel& r);
Reply time_bomb(Casino& c, const Asker& who, const ts::TimeBomb& r);
Reply bounty(Casino& c, const Asker& who, const ts::Bounty& r);

}  // namespace tourneys
}  // namespace qev::casino
