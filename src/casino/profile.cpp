/*
 * Turns a stored record into the views that members see, and sends a member a new profile once a
 * transaction has changed the record. profile_view does most of the work for two callers:
 * my_profile reads through the plain database handle, notify_record through the transaction's own
 * connection. The views never write to the record they are given: where a rule has to move the
 * record on to today, as for missions and the weekly reward, it runs on a copy.
 */
#include "casino/profile.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "casino/books.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/rows.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "db/db.hpp"
#include "db/poker.hpp"
#include "poker/casino/chips.hpp"
#include "poker/casino/round.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/progress/claims.hpp"
#include "poker/progress/levels.hpp"
#include "poker/room/room.hpp"
#include "poker/tables/frame.hpp"

namespace qev::casino {

namespace lv = poker::levels;
namespace pg = poker::progress;

namespace {

// Shown as the next reward once a member is at lv::kMaxLevel, where there is no further level-up
// to quote.
constexpr std::uint64_t kStarReward = 25'000;
// Compared with a weighted count in which a tournament weighs as much as 50 hands.
constexpr std::uint64_t kPlacingGames = 300;

}  // namespace

// Rolls a copy on to `day`, so missions stored on an earlier day are replaced in the view while
// the record keeps what it had.
std::vector<poker::MissionView> missions(const stored::Missions& stored, std::uint64_t day) {
  stored::Missions today = stored;
  lv::roll_missions(today, day);
  std::vector<poker::MissionView> out;
  for (std::size_t i = 0; i < today.ids.size(); ++i) {
    const lv::Mission& row = lv::MISSIONS[today.ids[i]];
    // The progress and done lists may be shorter than the ids; a missing entry reads as no
    // progress and not done, so neither list is read past its end.
    const std::uint32_t progress = i < today.progress.size() ? today.progress[i] : 0;
    out.push_back({std::string(row.text), std::min(progress, row.target), row.target,
                   i < today.done.size() && today.done[i], row.xp, row.chips});
  }
  return out;
}

template <class D>
poker::ProfileView profile_view(const Staff& staff, const MemberFactsSource* known, D& db, std::string_view uid,
                                const stored::Record& r, std::uint64_t at_tables, std::uint64_t now_ms) {
  const std::uint64_t today = day_of(now_ms);
  const std::uint32_t level = pg::level_of(r);
  const unsigned tier = lv::tier(level);
  poker::ProfileView v;
  v.uid = std::string(uid);
  v.name = display_name(known, db, uid);
  v.chips = r.chips;
  v.at_tables = at_tables;
  v.xp = r.xp;
  v.level = level;
  v.level_from = pg::xp_for_level(level);
  // At the top level the next level is capped to the same one, so level_from and level_to are
  // equal; a reader dividing by their difference must allow for zero.
  v.level_to = pg::xp_for_level(std::min<std::uint32_t>(level + 1, lv::kMaxLevel));
  v.hands = r.hands;
  v.hands_won = r.hands_won;
  v.showdowns = r.showdowns;
  v.showdowns_won = r.showdowns_won;
  v.vpip = r.vpip;
  v.pfr = r.pfr;
  v.biggest_pot = r.biggest_pot;
  v.best_hand = r.best_hand_name;
  v.achievements.assign(r.achievements.begin(), r.achievements.end());
  v.mmr = poker::rating_points(r.rating.mmr);
  v.mmr_peak = poker::rating_points(r.rating.peak);
  // With 5 tournaments and 49 hands the count is 5 * 50 + 49 = 299 and the member is still
  // placing; one more hand makes 300 and ends it. The widening to 64 bits comes before the
  // multiplication.
  v.mmr_placing = std::uint64_t{r.rating.tourneys} * 50 + r.rating.hands < kPlacingGames;
  // A streak of 0 is ready whatever day is stored, so the day counts only once a streak has begun.
  v.daily_ready = r.daily_streak == 0 || r.daily_day != today;
  v.daily_streak = r.daily_streak;
  v.card_back = r.card_back;
  v.felt = r.felt;
  v.chip_set = r.chip_set;
  v.frame = r.frame;
  for (const pg::Cosmetic* look : pg::owned_cosmetics(r)) v.unlocked.emplace_back(look->id);
  v.role = role_of(staff, db, uid, now_ms);
  v.hide_title = r.hide_title;
  v.tier = static_cast<std::uint8_t>(tier);
  v.stars = static_cast<std::uint32_t>(std::min<std::uint64_t>(lv::stars(r.xp), UINT32_MAX));
  v.ember_back = r.ember_x100 / 100;
  v.ember_bp = static_cast<std::uint32_t>(lv::TIERS[tier].ember_factor);
  // lv::level_up_chips is asked about the level being reached, so it must not be called for one
  // above the top.
  v.next_reward = level < lv::kMaxLevel ? lv::level_up_chips(level + 1) : kStarReward;
  v.missions = missions(r.missions, today);
  // Adding zero embers to a copy lets add_embers bring the weekly state to today without crediting
  // anything, and weekly_ready is then read from the result.
  stored::Record turned = r;
  pg::add_embers(turned, 0, today);
  v.weekly_ready = turned.weekly_ready;
  // Zero unless the embers belong to the current week and the level is at least 10. Hundredths are
  // dropped first, then 2,000 parts in 10,000 are taken: a stored 50,000 is 500 embers, which
  // gives 100.
  v.weekly_building = r.ember_week == lv::week_of_day(today) && level >= 10
                          ? poker::casino::mul_div(2'000, r.ember_week_x100 / 100, 10'000)
                          : 0;
  return v;
}

// The template's body is visible only in this source, so each handle type that callers use needs
// an instantiation here; without one the program fails to link.
template poker::ProfileView profile_view(const Staff&, const MemberFactsSource*, db::Db&, std::string_view,
                                         const stored::Record&, std::uint64_t, std::uint64_t);
template poker::ProfileView profile_view(const Staff&, const MemberFactsSource*, db::Conn&, std::string_view,
                                         const stored::Record&, std::uint64_t, std::uint64_t);

poker::SeatLook seat_look(const stored::Record& r) {
  return poker::SeatLook{r.card_back, r.frame, pg::level_of(r)};
}

// The fields go in by position, and this look takes the level first while the poker one takes it
// last, so the two initialisers can't be swapped.
poker::tables::SeatLook table_seat_look(const stored::Record& r) {
  return poker::tables::SeatLook{pg::level_of(r), r.card_back, r.frame};
}

std::optional<poker::ProgressDelta> round_gains(const pg::ProgressTally& tally, const poker::casino::Outcome& outcome) {
  if (tally.achievements.empty() && tally.missions.empty() && !tally.level_up && !tally.star) return std::nullopt;
  constexpr auto kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const std::uint64_t paid = books::payout(outcome);
  const std::uint64_t wagered = poker::casino::wagered(outcome);
  // The smaller side is subtracted from the larger, so the unsigned difference can't wrap, and the
  // cap keeps it within the signed range. A payout of 300 on a wager of 1,000 gives -700.
  const std::int64_t net = paid >= wagered ? static_cast<std::int64_t>(std::min(paid - wagered, kMost))
                                           : -static_cast<std::int64_t>(std::min(wagered - paid, kMost));
  return pg::delta_view(tally, net);
}

poker::PlayerStats player_card(const stored::Record& r) {
  poker::PlayerStats s;
  s.hands = r.hands;
  s.won = r.hands_won;
  s.showdowns = r.showdowns;
  s.showdowns_won = r.showdowns_won;
  s.vpip = r.vpip;
  s.pfr = r.pfr;
  s.net = 0;
  s.biggest_pot = r.biggest_pot;
  s.best_hand = r.best_hand_name;
  return s;
}

Result<std::optional<std::string>, std::string> find_look(const std::optional<std::string>& id) {
  if (!id) return std::optional<std::string>();
  const pg::Cosmetic* look = pg::cosmetic(*id);
  if (look == nullptr) return fail(std::string("there's no such look"));
  return std::optional<std::string>(std::string(look->name));
}

Result<poker::ProfileView> my_profile(Casino& c, std::string_view uid) {
  auto record = db::poker_record(c.env.db, uid);
  if (!record) return fail(std::move(record).error());
  return profile_view(c.env.staff, c.env.members, c.env.db, uid, record->record, c.held_of()(uid), c.wall_ms());
}

void notify_record(Casino& c, ledger::Txn& txn, std::string_view uid, std::optional<poker::ProgressDelta> gains) {
  // The message takes its place among the sends now, and its profile from
  // the record as the transaction finally stores it.
  auto message = std::make_shared<std::optional<poker::PokerMsg>>();
  // Hooks that run at commit see what later steps of the same operation did to the record, so
  // callers may go on changing it after this call. The shared message starts empty and stays so if
  // the record can't be read here.
  txn.before_commit([&c, &txn, message, id = std::string(uid), gains = std::move(gains)]() mutable {
    auto record = txn.record(id);
    if (!record) return;
    message->emplace(poker::msg::Record{
        profile_view(c.env.staff, c.env.members, txn.conn(), id, **record, c.held_of()(id), c.wall_ms()),
        std::move(gains)});
  });
  // An empty message means that no profile could be built, and then nothing is sent.
  txn.after([&c, message, id = std::string(uid)] {
    if (*message) c.env.sender.to_member(id, **message);
  });
}

}  // namespace qev::casino
