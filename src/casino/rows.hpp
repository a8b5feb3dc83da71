// The rows that the poker leaderboards, the control room's player list and
// the casino's recent-wins feed are built from: each member's display name
// ("Someone" when the member has no users row), the rounded rating, the
// level on the record's own XP curve and the saturating casino totals.
//
// Each builder reads one users row per entry and keeps no state. A read that
// fails for any reason but a missing row fails the whole list: a wrong name
// is never shown in place of an error.
//
// Thread safety: plain data and functions; the Db takes its own lock for
// each read (none may be held by the caller).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "casino/staff.hpp"
#include "db/db.hpp"
#include "db/poker.hpp"
#include "poker/msg/player.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/stored/casino_stats.hpp"
#include "proto/stored/rating.hpp"

namespace qev::poker {

using ::qev::casino::kSomeone;

// The member's display name, or "Someone" without a users row.
// Errors: the database's, other than not_found.
[[nodiscard]] Result<std::string> display_name_or_someone(db::Db& db, std::string_view id);

struct NamedMember {
  std::string name;
  std::string id;
  bool operator==(const NamedMember&) const = default;
};

// (display name, id) for each id, in order. Errors: as display_name_or_someone.
[[nodiscard]] Result<std::vector<NamedMember>> names_or_someone(db::Db& db,
                                                                std::span<const std::string> ids);

// The level that marks a human on the rating board (bots are 0 to 4).
inline constexpr std::uint8_t kHumanLevel = 5;
// Below this many weighted games (a tourney counts 50 hands) a rating is
// provisional.
inline constexpr std::uint64_t kSettledGames = 300;

using MemberRating = std::pair<std::string, stored::Rating>;

// A rating's float as a whole number: halves away from zero, below 0 (and
// NaN) 0, above 4,294,967,295 that.
std::uint32_t rating_points(double value);

// One row per rated member, in order (mmr and peak in whole points, a member
// being no bot); members with neither tourneys nor hands are left out.
// Errors: as display_name_or_someone.
[[nodiscard]] Result<std::vector<RatingRow>> rating_row(db::Db& db,
                                                        std::span<const MemberRating> ratings);

// The chips a member has on tables right now, by member id.
using ChipsInPlay = std::function<std::uint64_t(std::string_view id)>;


// One row per record, in order. `chips_in_play` is asked once per record.
// Errors: as display_name_or_someone.
[[nodiscard]] Result<std::vector<LeaderRow>> leaderboard_row(
    db::Db& db, std::span<const db::PokerRow> records, const ChipsInPlay& chips_in_play);

}  // namespace qev::poker

namespace qev::cms {

// A member's casino staff role, none for most, by member id.
using RoleOf = std::function<std::optional<records::GmRole>(std::string_view id)>;


// One row per record, in order, keeping only those whose display name in
// lowercase contains `search` in lowercase (all of them when it is empty).
// `role_of` and `chips_in_play` are asked for the rows kept.
// Errors: as poker::display_name_or_someone.
[[nodiscard]] Result<std::vector<poker::CmsPlayerRow>> player_row(db::Db& db,
                                                                  std::span<const db::PokerRow> records,
                                                                  std::string_view search,
                                                                  const RoleOf& role_of,
                                                                  const poker::ChipsInPlay& chips_in_play);

}  // namespace qev::cms

namespace qev::casino {

// The first client level that shows reels and dragon wins.
inline constexpr std::uint8_t kReelsDragonLevel = 12;

// The recent wins a client of `client_level` can show, in order: below
// level 12 without the wins of reels and dragon.
std::vector<stored::BigWin> wins_for_client(std::span<const stored::BigWin> wins,
                                            std::uint8_t client_level);

}  // namespace qev::casino
