/*
 * Handles what members collect and wear, and builds two leaderboards. The member requests share
 * one path: open a transaction, load the record, change it in place, mark it changed, commit, and
 * only then reply. A refusal returns before the commit, so nothing is saved. Most replies rebuild
 * the member's profile from the committed record, with the chips held at tables looked up
 * separately. The leaderboards read all stored records without a transaction, turn them into rows,
 * and sort before cutting to length.
 */
#include "casino/ops/claims.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ops/table_views.hpp"
#include "casino/profile.hpp"
#include "casino/rows.hpp"
#include "casino/staff.hpp"
#include "casino/tables.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "poker/chips.hpp"
#include "poker/progress/claims.hpp"
#include "poker/progress/record.hpp"
#include "proto/stored/rating.hpp"

namespace qev::casino::claims {

namespace {

namespace pg = poker::progress;

// The member's profile from the record `txn` stored. REQUIRES: `txn`
// committed, after record(uid) succeeded in it.
poker::ProfileView stored_profile(Casino& c, ledger::Txn& txn, std::string_view uid) {
  // The result is used without a test, which is why the record must already have loaded in this
  // transaction.
  auto record = txn.record(uid);
  return profile_view(c.env.staff, c.env.members, c.env.db, uid, **record, c.held_of()(uid), c.wall_ms());
}

// Call it after the commit, so that the profile shows saved values. Pass no gains when the change
// earned nothing, as for a look or the title.
Reply record_reply(Casino& c, ledger::Txn& txn, std::string_view uid, std::optional<poker::ProgressDelta> gains) {
  return poker::PokerMsg(poker::msg::Record{stored_profile(c, txn, uid), std::move(gains)});
}

// What an award of chips alone changed.
poker::ProgressDelta chips_only(std::uint64_t chips) {
  poker::ProgressDelta d;
  d.chips = chips;
  return d;
}

// Chips aren't looked at: the test is for achievements, levels, stars and missions, and decides
// whether daily's notice carries gains.
bool anything_won(const pg::ProgressTally& t) {
  return !t.achievements.empty() || t.level_up || t.star || !t.missions.empty();
}

// Points into the record itself, so an assignment through it changes what will be saved. It stays
// usable only as long as the record does. The last return covers a value outside the listed kinds.
std::string* slot_of(stored::Record& r, pg::CosmeticKind kind) {
  switch (kind) {
    case pg::CosmeticKind::card_back: return &r.card_back;
    case pg::CosmeticKind::felt: return &r.felt;
    case pg::CosmeticKind::chip_set: return &r.chip_set;
    case pg::CosmeticKind::frame: return &r.frame;
  }
  return &r.frame;
}

}  // namespace

// The comparison uses a strict "greater than" because the sort requires that equal rows don't
// precede each other. Rows of 500 chips at level 3, 500 at level 9 and 800 at level 1 come out as
// 800, then level 9, then level 3.
void rank_leaders(std::vector<poker::LeaderRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const poker::LeaderRow& a, const poker::LeaderRow& b) {
    return a.chips != b.chips ? a.chips > b.chips : a.level > b.level;
  });
  if (rows.size() > kLeaderRows) rows.resize(kLeaderRows);
}

// Names break ties, so members and bots with the same points get a fixed order whichever was added
// first.
void rank_ratings(std::vector<poker::RatingRow>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const poker::RatingRow& a, const poker::RatingRow& b) {
    return a.mmr != b.mmr ? a.mmr > b.mmr : a.name < b.name;
  });
  if (rows.size() > kRatingRows) rows.resize(kRatingRows);
}

Reply daily(Casino& c, const Asker& who) {
  // The day is taken once, so the claim and the streak check agree even if midnight passes between
  // them.
  const std::uint64_t today = day_of(c.wall_ms());
  ledger::Txn txn = c.txn();
  auto record = txn.record(who.uid);
  if (!record) return internal(record.error());
  stored::Record& r = **record;
  const pg::DailyClaim claim = pg::claim_daily(r, today);
  const pg::ProgressTally streak = pg::check_streak(r, today);
  // Saved even when nothing was paid.
  txn.changed(who.uid);
  // The notice is made while the transaction is still open, and goes out without gains when the
  // streak check won nothing.
  notify_record(c, txn, who.uid,
                anything_won(streak) ? std::optional(pg::delta_view(streak, 0)) : std::nullopt);
  const std::uint32_t days = r.daily_streak;
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  // A claim that wasn't made is no refusal: the chips are left empty and the streak is still
  // reported.
  return poker::PokerMsg(
      poker::msg::Daily{claim.made ? std::optional<std::uint64_t>(claim.chips) : std::nullopt, days});
}

Reply equip(Casino& c, const Asker& who, std::string_view id) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(who.uid);
  if (!record) return internal(record.error());
  stored::Record& r = **record;
  // The lookup must be tested before the ownership check, which dereferences it. A look may be
  // worn when it is unlocked or when its id is among the member's gifts.
  const pg::Cosmetic* look = pg::cosmetic(id);
  if (look == nullptr) return refuse("there's no such look");
  if (!pg::owns_cosmetic(*look, r) && !r.gifts.contains(std::string(id))) {
    return refuse(std::string(look->name) + " isn't yours yet: " + pg::unlock_text(*look));
  }
  *slot_of(r, look->kind) = std::string(look->id);
  txn.changed(who.uid);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  return record_reply(c, txn, who.uid, std::nullopt);
}

Reply hide_title(Casino& c, const Asker& who, bool hide) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(who.uid);
  if (!record) return internal(record.error());
  (*record)->hide_title = hide;
  txn.changed(who.uid);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  // The member's seats show or hide the title at once; tournament tables
  // catch up with their next view.
  for (const auto& [id, room] : c.state.tables->tables) {
    // Views are sent again after the commit, and only for tables where the member has a seat.
    if (room.seat_of(who.uid)) resend_views(c, room);
  }
  return record_reply(c, txn, who.uid, std::nullopt);
}

Reply claim_ember(Casino& c, const Asker& who) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(who.uid);
  if (!record) return internal(record.error());
  stored::Record& r = **record;
  // The balance is in hundredths of a chip and only whole chips are paid: 1,234 pays 12 and leaves
  // 34 for a later claim. Below 100 the payout would be zero, so it is refused before anything
  // changes.
  if (r.ember_x100 < 100) return refuse("no Ember Back to claim yet: it builds as you play");
  const std::uint64_t chips = r.ember_x100 / 100;
  r.ember_x100 %= 100;
  // Saturating addition stops at the largest value instead of wrapping a huge balance round to a
  // small one.
  r.chips = poker::sat_add(r.chips, chips);
  r.ember_claimed = poker::sat_add(r.ember_claimed, chips);
  txn.changed(who.uid);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  log::info(kLogTarget, "poker: Ember Back claimed", {{"chips", chips}});
  return record_reply(c, txn, who.uid, chips_only(chips));
}

Reply claim_weekly(Casino& c, const Asker& who) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(who.uid);
  if (!record) return internal(record.error());
  // No chips are added here: the call works on the record directly and returns the amount, so
  // adding it again would pay twice. Zero means there is nothing to claim, and the record is then
  // not marked as changed.
  const std::uint64_t chips = pg::claim_weekly(**record, day_of(c.wall_ms()));
  if (chips == 0) return refuse("no weekly VIP bonus yet: it's 20% of a week's Ember Back, ready the week after");
  txn.changed(who.uid);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  log::info(kLogTarget, "poker: VIP weekly bonus claimed", {{"chips", chips}});
  return record_reply(c, txn, who.uid, chips_only(chips));
}

Reply leaderboard(Casino& c) {
  auto records = db::all_poker_records(c.env.db);
  if (!records) return internal(records.error());
  // Chips lying on tables are passed in through held_of, as they are not part of the stored
  // records.
  auto rows = poker::leaderboard_row(c.env.db, *records, c.held_of());
  if (!rows) return internal(rows.error());
  rank_leaders(*rows);
  return poker::PokerMsg(poker::msg::Leaderboard{std::move(*rows)});
}

Reply ratings(Casino& c) {
  auto records = db::all_poker_records(c.env.db);
  if (!records) return internal(records.error());
  std::vector<poker::MemberRating> members;
  members.reserve(records->size());
  // The uid is moved out of each record, so the records must not be used for names or lookups
  // after this loop.
  for (auto& row : *records) members.emplace_back(std::move(row.uid), row.record.rating);
  auto rows = poker::rating_row(c.env.db, members);
  if (!rows) return internal(rows.error());
  // Every stored bot is listed, whatever its number of games; bot ratings
  // that do not read count as none.
  if (const auto text = db::meta_get(c.env.db, kBotRatingsKey)) {
    if (auto bots = stored::read_bot_ratings(*text)) {
      for (const auto& [key, bot] : *bots) {
        const stored::Rating& r = bot.rating;
        // A bot's placing flag weighs a tournament as 50 hands, so 3 tournaments and 120 hands
        // make 270, compared with kSettledGames. The count is widened to 64 bits before
        // multiplying so that the product can't overflow a narrower type.
        rows->push_back({.id = key,
                         .name = bot.name,
                         .bot = bot.level,
                         .mmr = poker::rating_points(r.mmr),
                         .peak = poker::rating_points(r.peak),
                         .tourneys = r.tourneys,
                         .hands = r.hands,
                         .placing = std::uint64_t{r.tourneys} * 50 + r.hands < poker::kSettledGames});
      }
    }
  }
  // Ranking waits until the bots are in, so they and the members share one order and one limit on
  // rows.
  rank_ratings(*rows);
  return poker::PokerMsg(poker::msg::Ratings{std::move(*rows)});
}

}  // namespace qev::casino::claims
