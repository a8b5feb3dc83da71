/*
 * Turns stored member records, ratings and big wins into the rows that boards, the staff player
 * list and the wins feed show. The list builders that take the database share one path: they walk
 * their input in order, resolve a name through display_name_or_someone, and give up the whole list
 * at the first error it returns. Live values, such as chips on tables and staff roles, come from
 * callbacks passed in by the caller, so nothing is remembered between calls. The wins filter reads
 * no database and cannot fail.
 */
#include "casino/rows.hpp"

#include <cmath>
#include <limits>

#include "db/members.hpp"
#include "poker/chips.hpp"
#include "poker/progress/levels.hpp"
#include "proto/unicode.hpp"

namespace qev::poker {

Result<std::string> display_name_or_someone(db::Db& db, std::string_view id) {
  auto row = db::user(db, id);
  if (row) return std::move(row->name);
  // Only a missing row becomes the placeholder; other errors go up with the id added, so a
  // database fault is not mistaken for an absent member.
  if (row.error().is(Code::not_found)) return std::string(kSomeone);
  return fail(std::move(row).error().context("reading the name of " + std::string(id)));
}

Result<std::vector<NamedMember>> names_or_someone(db::Db& db, std::span<const std::string> ids) {
  std::vector<NamedMember> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    auto name = display_name_or_someone(db, id);
    if (!name) return fail(std::move(name).error());
    out.push_back({std::move(*name), id});
  }
  return out;
}

std::uint32_t rating_points(double value) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  const double whole = std::round(value);
  // Written as a negation because comparisons with NaN are false. This test and the next must
  // precede the cast, which is undefined for values outside the target's range. 0.4 rounds to 0
  // and gives 0; 2.5 gives 3.
  if (!(whole > 0)) return 0;  // NaN too
  if (whole >= double(kMax)) return kMax;
  return static_cast<std::uint32_t>(whole);
}

Result<std::vector<RatingRow>> rating_row(db::Db& db, std::span<const MemberRating> ratings) {
  std::vector<RatingRow> out;
  for (const auto& [id, r] : ratings) {
    // Skipped before the name is read, so an unplayed rating costs no read and cannot fail the
    // list.
    if (r.tourneys == 0 && r.hands == 0) continue;
    auto name = display_name_or_someone(db, id);
    if (!name) return fail(std::move(name).error());
    // 64-bit: 50 times a 32-bit count cannot wrap.
    const std::uint64_t games = std::uint64_t{r.tourneys} * 50 + r.hands;
    // With 5 tourneys and 49 hands, games is 299 and placing is true; 6 tourneys alone make 300
    // and end it.
    out.push_back({.id = id,
                   .name = std::move(*name),
                   .bot = std::nullopt,
                   .mmr = rating_points(r.mmr),
                   .peak = rating_points(r.peak),
                   .tourneys = r.tourneys,
                   .hands = r.hands,
                   .placing = games < kSettledGames});
  }
  return out;
}

Result<std::vector<LeaderRow>> leaderboard_row(db::Db& db, std::span<const db::PokerRow> records,
                                               const ChipsInPlay& chips_in_play) {
  std::vector<LeaderRow> out;
  out.reserve(records.size());
  for (const auto& [id, record, held] : records) {
    auto name = display_name_or_someone(db, id);
    if (!name) return fail(std::move(name).error());
    out.push_back({.uid = id,
                   .name = std::move(*name),
                   .chips = sat_add(record.chips, chips_in_play(id)),
                   .level = progress::level_of(record),
                   .hands = record.hands,
                   .biggest_pot = record.biggest_pot,
                   .best_hand = record.best_hand_name});
  }
  return out;
}

}  // namespace qev::poker

namespace qev::cms {

Result<std::vector<poker::CmsPlayerRow>> player_row(db::Db& db, std::span<const db::PokerRow> records,
                                                    std::string_view search, const RoleOf& role_of,
                                                    const poker::ChipsInPlay& chips_in_play) {
  std::vector<poker::CmsPlayerRow> out;
  // Both sides lowercased: a staff member typing "Bob" must find Bob.
  const std::string wanted = unicode::to_lower(search);
  for (const auto& [id, record, held] : records) {
    auto name = poker::display_name_or_someone(db, id);
    if (!name) return fail(std::move(name).error());
    // The test needs the resolved name, so records filtered out still cost a read, and a member
    // without a users row matches as "Someone".
    if (!wanted.empty() && unicode::to_lower(*name).find(wanted) == std::string::npos) continue;
    poker::CmsPlayerRow row{.uid = id,
                            .name = std::move(*name),
                            .chips = record.chips,
                            .at_tables = chips_in_play(id),
                            .level = poker::progress::level_of(record),
                            .hands = record.hands,
                            .ember_claimed = record.ember_claimed,
                            .role = role_of(id)};
    // Totals run over all of the member's games and stick at the maximum instead of wrapping to a
    // small number.
    for (const auto& [game, stats] : record.casino) {
      row.rounds = poker::sat_add(row.rounds, stats.rounds);
      row.wagered = poker::sat_add(row.wagered, stats.wagered);
      row.paid = poker::sat_add(row.paid, stats.paid);
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace qev::cms

namespace qev::casino {

std::vector<stored::BigWin> wins_for_client(std::span<const stored::BigWin> wins,
                                            std::uint8_t client_level) {
  std::vector<stored::BigWin> out;
  out.reserve(wins.size());
  for (const auto& win : wins) {
    // A win of a game not named here passes at every client level.
    const bool new_game = win.game == records::CasinoGame::reels || win.game == records::CasinoGame::dragon;
    if (new_game && client_level < kReelsDragonLevel) continue;
    out.push_back(win);
  }
  return out;
}

}  // namespace qev::casino
