/*
 * Sends what a poker table or tournament reported and then books its results one by one.
 * apply_outcomes delivers the messages first, then hands each result to a helper that opens its
 * own ledger transaction, alters the records, marks them changed, queues the profile notice and
 * commits. One failed booking therefore leaves the others standing. Payouts that do not land move
 * to the owed chips and owed looks in the casino's state, and give_owed_looks retries the looks
 * later. The bots' ratings are one map under a single meta key, read here for both booking and
 * display.
 */
#include "casino/ops/apply.hpp"

#include <limits>
#include <utility>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/log_targets.hpp"
#include "casino/ops/poker_tables.hpp"
#include "casino/payouts.hpp"
#include "casino/profile.hpp"
#include "casino/rows.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "casino/tables.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "poker/chips.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/progress/hands.hpp"
#include "poker/rating/rating.hpp"
#include "poker/room/delivery.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino {

namespace {

namespace result = poker::result;
using poker::rating::kMemberLevel;

BotRatings read_ratings(const std::optional<std::string>& text) {
  if (!text) return {};
  auto read = stored::read_bot_ratings(*text);
  return read ? std::move(*read) : BotRatings{};
}

// A signed chip difference that does not wrap.
std::int64_t net_of(std::uint64_t won, std::uint64_t put_in) {
  // Each difference is capped before the cast, so neither the cast nor the minus sign can
  // overflow. Won 300 against 500 put in gives -200; a gap beyond the signed maximum stays at plus
  // or minus that maximum.
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (won >= put_in) return static_cast<std::int64_t>(std::min(won - put_in, kMax));
  return -static_cast<std::int64_t>(std::min(put_in - won, kMax));
}

std::uint32_t to_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::uint32_t>::max()));
}

void book_hand(Casino& c, const result::Hand& hand) {
  ledger::Txn txn = c.txn();
  auto record = txn.record(hand.name);
  if (!record) return;
  // record_hand changes the record in place and returns the tally of what was gained, which only
  // feeds the notice. The hand's chips are not moved here: they stay at the table until a cash
  // result pays them out.
  const poker::progress::ProgressTally tally =
      poker::progress::record_hand(**record, hand.summary, hand.big_blind, hand.shark, day_of(c.wall_ms()));
  txn.changed(hand.name);
  notify_record(c, txn, hand.name,
                poker::progress::delta_view(tally, net_of(hand.summary.won, hand.summary.committed)));
  (void)txn.commit_in_group();
}

void book_place(Casino& c, const result::Place& place) {
  log::info(kTarget, "poker tournament: a player finished",
            {{"tourney", place.tourney}, {"place", place.place}, {"entrants", place.entrants}, {"prize", place.prize}});
  ledger::Txn txn = c.txn();
  auto record = txn.record(place.name);
  if (!record) return;
  const poker::progress::ProgressTally tally =
      poker::progress::tourney_reward(**record, to_u32(place.place), to_u32(place.entrants), day_of(c.wall_ms()));
  txn.changed(place.name);
  // Nothing is set against the prize, so the player is shown all of it as the gain. This function
  // books progress alone and does not add the prize to her chips.
  notify_record(c, txn, place.name, poker::progress::delta_view(tally, net_of(place.prize, 0)));
  (void)txn.commit_in_group();
}

// The box's chips and look in one transaction; should it not land, the
// chips are owed like any payout and the look waits among the owed looks.
void pay_prize_box(Casino& c, result::PrizeBox& box) {
  // A box without a look is a plain payout, and pay handles a failed save by itself.
  if (!box.item) {
    (void)pay(c, box.name, box.chips);
    return;
  }
  ledger::Txn txn = c.txn();
  if (auto record = txn.record(box.name)) {
    (*record)->chips = poker::sat_add((*record)->chips, box.chips);
    (*record)->gifts.insert(*box.item);
    txn.changed(box.name);
    notify_record(c, txn, box.name);
    // Returning only after a commit that landed keeps a stored box from being owed as well. An
    // unreadable record and a failed commit both fall through to the owed path.
    if (txn.commit()) return;
  }
  log::error(kTarget, "poker: a prize box could not be stored: it is owed until it can be",
             {{"chips", box.chips}, {"item", *box.item}});
  // The index creates a zero entry for a member who is owed nothing yet. Chips owed from before
  // are added to, not replaced: 200 owed and a box of 300 make 500.
  std::uint64_t& chips = c.state.owed[box.name];
  chips = poker::sat_add(chips, box.chips);
  c.state.owed_looks[box.name].insert(std::move(*box.item));
}

// The pot was paid net of the rake: a booking that does not land leaves it
// owed to the house (payouts.hpp).
void book_rake(Casino& c, std::uint64_t chips) {
  ledger::Txn txn = c.txn();
  book_take(c, txn, chips, c.wall_ms());
  (void)txn.commit_in_group();
}

// The ratings of one hand or tournament, moved all at once from where they
// stood: every member's record and the bots' stored ratings land together.
template <class Value, class Update>
void rate(Casino& c, const std::vector<poker::RatingEntry<Value>>& entries, Update update) {
  // Works in two passes. The first collects every old rating and value in the order of the
  // entries; the second writes the new ratings back by the same index. No record is touched until
  // all are computed, so each rating moves against the others' old ones and not against a
  // half-updated set.
  ledger::Txn txn = c.txn();
  BotRatings bots = bot_ratings(txn);
  std::vector<stored::Rating> ratings;
  std::vector<Value> values;
  bool any_bot = false;
  for (const auto& e : entries) {
    values.push_back(e.value);
    if (e.level >= kMemberLevel) {
      // A member whose record cannot be read is not rated over it.
      auto record = txn.record(e.key);
      // Leaving here abandons the uncommitted transaction, so nobody in this hand or tournament is
      // rated, bots included.
      if (!record) return;
      ratings.push_back((*record)->rating);
      continue;
    }
    any_bot = true;
    auto it = bots.find(e.key);
    if (it != bots.end()) {
      ratings.push_back(it->second.rating);
    } else {
      const double start = default_rating(static_cast<records::Level>(e.level));
      // A bot without a stored rating starts from its level's default, so a shark's first two
      // fields are both 1,150 and its counts are zero.
      ratings.push_back(stored::Rating{start, start, 0, 0});
    }
  }
  // The ratings are changed in place while the values are read-only. Both lists have one element
  // per entry, and the loop below depends on that order being kept.
  update(std::span<stored::Rating>(ratings), std::span<const Value>(values));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.level >= kMemberLevel) {
      auto record = txn.record(e.key);
      (*record)->rating = ratings[i];
      txn.changed(e.key);
      notify_record(c, txn, e.key);
    } else {
      // Replaces the stored name and level along with the rating, so a bot's entry follows what it
      // last played as.
      bots.insert_or_assign(e.key, stored::BotRating{std::string(poker::rating::first_word(e.name)),
                                                     static_cast<records::Level>(e.level), ratings[i]});
    }
  }
  // With members alone at the table the bots' map is unchanged, and the write is skipped.
  if (any_bot) save_bot_ratings(txn, bots);
  (void)txn.commit_in_group();
}

// The audience of the poker table `id`: a cash table's, else a tournament
// table's; empty when there is none.
std::set<std::string> audience_of(const Tables& t, std::uint64_t id) {
  if (id == 0) return {};
  if (const poker::Room* room = find_table(t, id)) return room->audience();
  return {};
}

// Whether a member of the seat may show a staff badge, and which. Whether
// she is the owner is what her sessions hold: every snapshot of a table
// asks it of every member seated there.
std::optional<poker::StaffBadge> badge_of(Casino& c, std::string_view uid, const stored::Record& record) {
  // Checked before any staff lookup, so a hidden title costs nothing more and hides the owner's
  // badge too.
  if (record.hide_title) return std::nullopt;
  const std::uint64_t now = c.wall_ms();
  // Ownership comes before the staff role: an owner who also holds a role shows the owner badge.
  if (is_owner_of_the_game(c.env.staff, c.env.members, c.env.db, uid, now)) return poker::StaffBadge::owner;
  const auto role = role_of(c.env.staff, c.env.db, uid, now);
  if (!role) return std::nullopt;
  return *role == records::GmRole::ambassador ? poker::StaffBadge::ambassador : poker::StaffBadge::game_master;
}

}  // namespace

double default_rating(records::Level level) {
  switch (level) {
    case records::Level::rookie: return 800.0;
    case records::Level::regular: return 1000.0;
    case records::Level::hard: return 1075.0;
    case records::Level::shark: return 1150.0;
    case records::Level::genius: return 1450.0;
  }
  // Reached only by a number outside the enum, which the casts from a raw level elsewhere in this
  // code can produce.
  return 1000.0;
}

BotRatings bot_ratings(Casino& c) {
  // A null pointer means the value has not been looked up yet. A pointer to an empty optional
  // means it is known to be missing, which gives an empty map without asking the database. A
  // failed read is not remembered, so the next call tries again.
  if (const auto* known = c.state.meta.find(kBotRatings)) return read_ratings(*known);
  auto read = db::meta_read(c.env.db, kBotRatings);
  if (!read) return {};
  c.state.meta.known(kBotRatings, *read);
  return read_ratings(*read);
}

BotRatings bot_ratings(ledger::Txn& txn) { return read_ratings(txn.meta(kBotRatings)); }

void save_bot_ratings(ledger::Txn& txn, const BotRatings& ratings) {
  json::Writer w;
  w.begin_object();
  for (const auto& [key, bot] : ratings) {
    w.key(key);
    stored::BotRating::write(w, bot);
  }
  w.end_object();
  txn.set_meta(kBotRatings, std::move(w).take());
}

std::uint32_t player_rating(Casino& c, std::string_view name, std::string_view shown, std::uint8_t level) {
  if (level >= kMemberLevel) {
    auto record = db::poker_record(c.env.db, name);
    return poker::rating_points(record ? record->record.rating.mmr : 1000.0);
  }
  const BotRatings bots = bot_ratings(c);
  // The key must be built the way the rating entries were keyed when rate stored them; a different
  // one finds nothing and shows the level's default.
  auto it = bots.find(poker::rating::display_name(name, shown, level));
  const auto lvl = static_cast<records::Level>(level);
  return poker::rating_points(it != bots.end() ? it->second.rating.mmr : default_rating(lvl));
}

poker::PokerMsg decorate_view(Casino& c, poker::PokerMsg msg) {
  auto* snapshot = get_if<poker::msg::Snapshot>(&msg);
  if (!snapshot) return msg;
  // Loaded at the first bot seat and reused for the rest of the snapshot, so a table of members
  // alone never parses the bots' map.
  std::optional<BotRatings> bots;
  for (std::optional<poker::SeatView>& seat : snapshot->table.seats) {
    if (!seat) continue;
    if (seat->bot) {
      if (!bots) bots = bot_ratings(c);
      const auto level = static_cast<std::uint8_t>(*seat->bot);
      auto it = bots->find(poker::rating::display_name(seat->player, seat->name, level));
      seat->mmr = poker::rating_points(it != bots->end() ? it->second.rating.mmr : default_rating(*seat->bot));
      continue;
    }
    auto record = db::poker_record(c.env.db, seat->player);
    // The seat then keeps the rating and badge it arrived with, and the other seats are still
    // filled in.
    if (!record) continue;
    seat->mmr = poker::rating_points(record->record.rating.mmr);
    seat->badge = badge_of(c, seat->player, record->record);
  }
  return msg;
}

void deliver(Casino& c, std::vector<poker::Delivery>& messages, const std::set<std::string>& audience) {
  for (poker::Delivery& d : messages) {
    if (d.to) {
      c.env.sender.to_member(*d.to, decorate_view(c, std::move(d.msg)));
      continue;
    }
    // Tested before decorating, since filling in a snapshot reads a record for each member seated.
    if (audience.empty()) continue;
    // Decorated once and sent to everyone, so the whole audience sees the same ratings and the
    // lookups do not grow with its size.
    const poker::PokerMsg msg = decorate_view(c, std::move(d.msg));
    for (const std::string& name : audience) c.env.sender.to_member(name, msg);
  }
}

void give_owed_looks(Casino& c) {
  if (c.state.owed_looks.empty()) return;
  // The ids are copied first because the loop below erases entries from the map it would otherwise
  // be walking.
  std::vector<std::string> owed;
  for (const auto& [uid, looks] : c.state.owed_looks) owed.push_back(uid);
  for (const std::string& uid : owed) {
    ledger::Txn txn = c.txn();
    auto record = txn.record(uid);
    if (!record) continue;
    auto it = c.state.owed_looks.find(uid);
    (*record)->gifts.insert(it->second.begin(), it->second.end());
    txn.changed(uid);
    notify_record(c, txn, uid);
    // The entry goes only once the looks are stored. They were copied into the record, not moved,
    // so a failed commit leaves the entry whole for the next attempt.
    if (txn.commit()) c.state.owed_looks.erase(uid);
  }
}

void apply_outcomes(Casino& c, std::uint64_t table_id, poker::TickOutput out) {
  apply_outcomes(c, audience_of(*c.state.tables, table_id), std::move(out));
}

void apply_outcomes(Casino& c, const std::set<std::string>& audience, poker::TickOutput out) {
  deliver(c, out.messages, audience);
  for (poker::TableResult& r : out.results) {
    if (const auto* cash = get_if<result::Cash>(&r)) {
      (void)pay(c, cash->name, cash->chips);
    } else if (const auto* hand = get_if<result::Hand>(&r)) {
      book_hand(c, *hand);
    } else if (const auto* place = get_if<result::Place>(&r)) {
      book_place(c, *place);
    } else if (const auto* rake = get_if<result::Rake>(&r)) {
      book_rake(c, rake->chips);
    } else if (auto* box = get_if<result::PrizeBox>(&r)) {
      // The box is passed as mutable because its look may be moved into the owed looks.
      pay_prize_box(c, *box);
    } else if (const auto* hand_ratings = get_if<result::HandRatings>(&r)) {
      // The entries decide the value type: a hand is rated by signed net results, a tournament by
      // whole-number places. Everything else in rate is shared.
      rate(c, hand_ratings->entries, [](std::span<stored::Rating> rs, std::span<const double> nets) {
        poker::rating::update_hand(rs, nets);
      });
    } else if (const auto* tourney_ratings = get_if<result::TourneyRatings>(&r)) {
      rate(c, tourney_ratings->entries, [](std::span<stored::Rating> rs, std::span<const std::uint64_t> places) {
        poker::rating::update_tourney(rs, places);
      });
    }
  }
}

}  // namespace qev::casino
