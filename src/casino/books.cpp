/*
 * Books one finished round inside the caller's transaction. note_round turns the outcome into
 * Figures, and these drive the later steps: the Bonfire's stake, the period and all-time totals,
 * the top lists, and whether the win is fed or cheered. The Bonfire goes first because its error
 * ends the round before any other book has changed. Stored lists are read whole, changed and
 * written back through txn. Presence and cheer moments live in c.state instead, so they are
 * registered with txn before they change; playing later counts and prunes that same presence.
 */
#include "casino/books.hpp"

#include <variant>

#include "casino/bonfire.hpp"
#include "casino/casino.hpp"
#include "casino/clock.hpp"
#include "casino/ledger/pools.hpp"
#include "casino/ledger/txn.hpp"
#include "poker/casino/chips.hpp"
#include "poker/casino/round.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino::books {

namespace {

namespace o = poker::casino::outcome;

// Each game records a jackpot in its own field, so each is asked separately; an outcome of another
// type counts as no jackpot. The answer matters because notable lets a jackpot skip its size
// limits.
bool jackpot_hit(const poker::casino::Outcome& outcome) {
  if (const auto* s = std::get_if<o::Slots>(&outcome)) return s->jackpot_won > 0;
  if (const auto* r = std::get_if<o::Remaster>(&outcome)) {
    return ledger::progressive_won(outcome) > 0 || (r->hold && r->hold->grand);
  }
  if (const auto* d = std::get_if<o::Dragon>(&outcome)) {
    if (!d->respins) return false;
    for (std::uint64_t w : d->respins->pooled)
      if (w > 0) return true;
  }
  return false;
}

// Adds the round to the period `at` of the map under `key`, dropping the
// periods `kept` or more behind it.
void add_period(ledger::Txn& txn, const std::string& key, std::uint64_t at, std::uint64_t kept,
                const Figures& f) {
  stored::Periods periods = period_stats(txn, key);
  // Creates a zeroed entry when this is the first round of the period.
  stored::PeriodStats& p = periods[at];
  p.rounds = poker::sat_add(p.rounds, 1);
  p.wagered = poker::sat_add(p.wagered, f.wagered);
  p.paid = poker::sat_add(p.paid, f.paid);
  // With kept = 24 and at = 100, hours up to 76 go and 77 to 100 stay, 24 in all. Adding to the
  // entry instead of subtracting from `at` avoids wrapping below zero. A period later than `at`,
  // left by a clock set back, stays.
  std::erase_if(periods, [&](const auto& entry) { return poker::sat_add(entry.first, kept) <= at; });
  save_period_stats(txn, key, periods);
}

void note_top(ledger::Txn& txn, const std::string& key, const stored::BigWin& candidate,
              bool (*first)(const stored::BigWin&, const stored::BigWin&)) {
  std::vector<stored::BigWin> list = top_wins(txn, key);
  // A candidate that does not make the list costs a read but no write.
  if (place(list, candidate, first)) txn.set_meta(key, json::to_json(list));
}

}  // namespace

// Compiles only while every alternative of the variant has a `paid` member. Chips kept on a craps
// layout are not in it; figures adds those.
std::uint64_t payout(const poker::casino::Outcome& outcome) {
  return std::visit([](const auto& round) { return round.paid; },
                    static_cast<const poker::casino::Outcome::variant&>(outcome));
}

Figures figures(const poker::casino::Outcome& outcome) {
  Figures f;
  f.wagered = poker::casino::wagered(outcome);
  f.paid = payout(outcome);
  // A roll that pays 0 and keeps 500 chips on the layout counts as 500 paid from here on, in the
  // statistics, the lists and notable alike.
  if (const auto* craps = std::get_if<o::Craps>(&outcome)) f.paid = poker::sat_add(f.paid, craps->kept);
  f.key = poker::casino::game_key(outcome);
  f.game = poker::casino::game_of(outcome);
  f.jackpot_hit = jackpot_hit(outcome);
  return f;
}

// Strict, so a win equal to an entry goes behind it and the older one keeps its rank.
bool big_first(const stored::BigWin& candidate, const stored::BigWin& entry) { return candidate.paid > entry.paid; }

// Ranks by the multiple of payout to wager, so a small stake can beat a larger payout. Strict like
// big_first: ties leave the older win ahead.
bool lucky_first(const stored::BigWin& candidate, const stored::BigWin& entry) {
  return poker::casino::multiple_x100(candidate.paid, candidate.wagered) >
         poker::casino::multiple_x100(entry.paid, entry.wagered);
}

// Relies on the list already being in the order of `first`: the scan stops at the first entry
// beaten. With ten entries, a candidate that only equals the tenth is turned away; one that beats
// the tenth takes its place.
bool place(std::vector<stored::BigWin>& list, const stored::BigWin& candidate,
           bool (*first)(const stored::BigWin&, const stored::BigWin&)) {
  auto at = list.begin();
  while (at != list.end() && !first(candidate, *at)) ++at;
  if (at == list.end() && list.size() >= kTopWins) return false;
  list.insert(at, candidate);
  if (list.size() > kTopWins) list.resize(kTopWins);
  return true;
}

Notable notable(const Figures& f) {
  // Tested before the payout limits, so even a small jackpot is fed and cheerable.
  if (f.jackpot_hit) return {true, true};
  if (f.paid < 1'000) return {};
  const std::uint64_t net = poker::sat_sub(f.paid, f.wagered);
  // Either measure is enough. 2,000 on a wager of 100 is fed as 20 times the stake; 150,000 on
  // 100,000 is not, being 1.5 times with a net of 50,000. A wager of 0 meets the multiple at once,
  // leaving only the 1,000 minimum.
  if (f.paid < poker::sat_mul(20, f.wagered) && net < 100'000) return {};
  // 5,000 on a wager of 50 is 100 times the stake and is fed, yet stays under 10,000 and cannot be
  // cheered.
  const bool cheerable = f.paid >= 10'000 && (f.paid >= poker::sat_mul(100, f.wagered) || net >= 1'000'000);
  return {true, cheerable};
}

std::vector<stored::BigWin> wins(ledger::Txn& txn) { return top_wins(txn, kWins); }

std::vector<stored::BigWin> top_wins(ledger::Txn& txn, std::string_view key) {
  const auto text = txn.meta(key);
  if (!text) return {};
  auto list = stored::read_big_wins(*text);
  return list ? std::move(*list) : std::vector<stored::BigWin>{};
}

stored::Periods period_stats(ledger::Txn& txn, std::string_view key) {
  const auto text = txn.meta(key);
  if (!text) return {};
  auto periods = stored::read_periods(*text);
  return periods ? std::move(*periods) : stored::Periods{};
}

stored::PeriodStats all_stats(ledger::Txn& txn, std::string_view key) {
  const auto text = txn.meta(key);
  if (!text) return {};
  auto stats = stored::read_period_stats(*text);
  return stats ? *stats : stored::PeriodStats{};
}

void save_period_stats(ledger::Txn& txn, std::string_view key, const stored::Periods& periods) {
  txn.set_meta(key, json::to_json(periods));
}

Result<std::optional<stored::BigWin>> note_round(Casino& c, ledger::Txn& txn, std::string_view uid,
                                                 std::string_view name, const poker::casino::Outcome& outcome) {
  // Read once, so the hour, the day, the win's time and the presence of one round agree even
  // across midnight.
  const std::uint64_t now = c.wall_ms();
  const Figures f = figures(outcome);
  const bool bot = uid.starts_with("bot:");

  // 1. The Bonfire, for members only.
  if (!bot) {
    if (auto fed = bonfire::feed(c, txn, uid, name, f.wagered); !fed) return fail(std::move(fed).error());
  }

  // 2. The candidate.
  stored::BigWin win{std::string(name), f.game, f.wagered, f.paid, poker::casino::describe(outcome), now, f.key, 0};

  // 3. Statistics.
  add_period(txn, std::string(kHours) + f.key, hour_of(now), kHoursKept, f);
  add_period(txn, std::string(kDays) + f.key, day_of(now), kDaysKept, f);
  {
    const std::string key = std::string(kAll) + f.key;
    stored::PeriodStats all = all_stats(txn, key);
    all.rounds = poker::sat_add(all.rounds, 1);
    all.wagered = poker::sat_add(all.wagered, f.wagered);
    all.paid = poker::sat_add(all.paid, f.paid);
    txn.set_meta(key, json::to_json(all));
  }

  // 4. Presence.
  {
    auto& players = c.state.casino_presence[f.key];
    std::optional<std::uint64_t> before;
    if (auto it = players.find(uid); it != players.end()) before = it->second;
    // Presence is in memory, so a rollback of the database would not restore it. The undo captures
    // copies and looks the map up again by key, since `players` and `uid` may be gone when it
    // runs. A member who was not present before is erased, not set to 0.
    txn.undo([&c, key = f.key, id = std::string(uid), before] {
      auto& p = c.state.casino_presence[key];
      if (before) p[id] = *before;
      else p.erase(id);
    });
    players[std::string(uid)] = now;
  }

  // 5. Top lists.
  if (f.paid > 0) {
    // The top lists store the win before step 6 sets its cheer key, so their copies carry cheer 0.
    note_top(txn, std::string(kBig) + f.key, win, &big_first);
    if (f.paid > f.wagered) note_top(txn, std::string(kLucky) + f.key, win, &lucky_first);
  }

  // 6. The feed and its moments.
  const Notable n = notable(f);
  if (!n.fed) return std::optional<stored::BigWin>();
  if (n.cheerable) {
    // Both values must be handed to txn before the first change below, while they still hold what
    // a failed round has to return to.
    txn.keep(c.state.cheer_moments);
    txn.keep(c.state.last_moment_key);
    // Keeps keys unique and rising when two wins share a millisecond or the clock steps back: with
    // now and the last key both 5,000, the new key is 5,001. The moment's age is still counted
    // from `now`, not from the key.
    const std::uint64_t key = std::max(now, poker::sat_add(c.state.last_moment_key, 1));
    c.state.last_moment_key = key;
    auto& moments = c.state.cheer_moments;
    std::erase_if(moments, [&](const CheerMoment& m) { return poker::sat_sub(now, m.at_ms) >= kMomentMs; });
    moments.push_back(CheerMoment{std::string(uid), key, now, {}});
    while (moments.size() > kMoments) moments.pop_front();
    // Set before the win is copied into the feed, so the stored entry and the returned win name
    // the same moment.
    win.cheer = key;
  }
  std::vector<stored::BigWin> feed = wins(txn);
  // Ordered by arrival, not by size, so place is not used here; the oldest entry falls off the
  // end.
  feed.insert(feed.begin(), win);
  if (feed.size() > kFeedWins) feed.resize(kFeedWins);
  txn.set_meta(kWins, json::to_json(feed));
  return std::optional<stored::BigWin>(std::move(win));
}

std::uint32_t playing(Casino& c, std::string_view key, std::uint64_t now) {
  auto& players = c.state.casino_presence[std::string(key)];
  // A time ahead of `now` gives an age of 0 through sat_sub, so that player still counts.
  std::erase_if(players, [&](const auto& entry) { return poker::sat_sub(now, entry.second) >= kPresenceMs; });
  return static_cast<std::uint32_t>(players.size());
}

}  // namespace qev::casino::books
