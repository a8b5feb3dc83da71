// A member's own side of the casino: the daily chips, the Ember Back and the
// weekly VIP bonus, wearing looks, hiding the staff title, and the chips and
// rating leaderboards. Every claim loads the member's record, changes it and
// saves it in one transaction (with the chips the member has on tables now
// as its held chips) before the member is told.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "casino/reply.hpp"

namespace qev::casino {
class Casino;
struct Asker;
}  // namespace qev::casino

namespace qev::casino::claims {

inline constexpr std::size_t kLeaderRows = 50;
inline constexpr std::size_t kRatingRows = 100;
inline constexpr std::string_view kBotRatingsKey = "poker_bot_ratings";
inline constexpr std::string_view kLogTarget = "qev_server::poker";

// The chips leaderboard's order: chips, then level, both descending; rows
// equal in both keep their order. Keeps the first 50.
void rank_leaders(std::vector<poker::LeaderRow>& rows);
// The rating leaderboard's order: mmr descending, then name in ascending
// byte order; rows equal in both keep their order. Keeps the first 100.
void rank_ratings(std::vector<poker::RatingRow>& rows);

Reply daily(Casino& c, const Asker& who);
Reply equip(Casino& c, const Asker& who, std::string_view id);
Reply hide_title(Casino& c, const Asker& who, bool hide);
Reply claim_ember(Casino& c, const Asker& who);
Reply claim_weekly(Casino& c, const Asker& who);
Reply leaderboard(Casino& c);
Reply ratings(Casino& c);

}  // namespace qev::casino::claims
