// The casino's books of finished rounds: every round, single-player or at a
// casino table, is noted here. note_round feeds the Bonfire, adds the round
// to the hourly, daily and all-time statistics of its game key
// ("casino_hours:", "casino_days:", "casino_all:"), keeps the top-ten lists
// of big and lucky wins ("casino_big:", "casino_lucky:"), the recent-wins
// feed ("casino_wins") with its cheerable moments, and who plays what.
// Everything is written inside the round's own transaction, so the books
// move exactly when the round lands.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/stored/casino_stats.hpp"

namespace qev::poker::casino {
struct Outcome;
}

namespace qev::casino {
class Casino;
namespace ledger {
class Txn;
}
}  // namespace qev::casino

namespace qev::casino::books {

inline constexpr std::string_view kHours = "casino_hours:";
inline constexpr std::string_view kDays = "casino_days:";
inline constexpr std::string_view kAll = "casino_all:";
inline constexpr std::string_view kBig = "casino_big:";
inline constexpr std::string_view kLucky = "casino_lucky:";
inline constexpr std::string_view kWins = "casino_wins";

inline constexpr std::size_t kTopWins = 10;
inline constexpr std::size_t kFeedWins = 30;
inline constexpr std::size_t kMoments = 50;
inline constexpr std::uint64_t kMomentMs = 180'000;
inline constexpr std::uint64_t kPresenceMs = 300'000;
inline constexpr std::uint64_t kHoursKept = 24;
inline constexpr std::uint64_t kDaysKept = 28;

// What a round counts as.
struct Figures {
  std::uint64_t wagered = 0;
  // The payout; for a craps roll also the chips it leaves on the layout.
  std::uint64_t paid = 0;
  std::string key;  // the game key
  records::CasinoGame game = records::CasinoGame::slots;
  bool jackpot_hit = false;
};

// The chips the round pays out.
std::uint64_t payout(const poker::casino::Outcome& outcome);
Figures figures(const poker::casino::Outcome& outcome);

// The orders of the top lists: whether `candidate` goes before `entry`.
bool big_first(const stored::BigWin& candidate, const stored::BigWin& entry);
bool lucky_first(const stored::BigWin& candidate, const stored::BigWin& entry);

// Puts `candidate` before the first entry it beats (at the end when none)
// and cuts the list to ten, unless the list holds ten already and it beats
// none. True when the list changed.
bool place(std::vector<stored::BigWin>& list, const stored::BigWin& candidate,
           bool (*first)(const stored::BigWin&, const stored::BigWin&));

// Whether a win goes into the feed, and whether it may be cheered.
struct Notable {
  bool fed = false;
  bool cheerable = false;
};
Notable notable(const Figures& f);

// The stored lists and totals; empty when missing or unreadable.
std::vector<stored::BigWin> wins(ledger::Txn& txn);
std::vector<stored::BigWin> top_wins(ledger::Txn& txn, std::string_view key);
stored::Periods period_stats(ledger::Txn& txn, std::string_view key);
stored::PeriodStats all_stats(ledger::Txn& txn, std::string_view key);
void save_period_stats(ledger::Txn& txn, std::string_view key, const stored::Periods& periods);

// The bookkeeping of one finished round of `uid` (a bot's id too: bots are
// counted everywhere but at the Bonfire), shown as `name` (the asker's
// Asker::name; a player at a table as display_name gives it with the
// casino's source of member facts). Gives the win to announce to the
// casino's watchers when it went into the feed. Errors: the Bonfire could
// not be read.
[[nodiscard]] Result<std::optional<stored::BigWin>> note_round(Casino& c, ledger::Txn& txn, std::string_view uid,
                                                               std::string_view name,
                                                               const poker::casino::Outcome& outcome);

// The members in `presence` of one game key whose last round is less than
// 300,000 ms old, after dropping the others.
std::uint32_t playing(Casino& c, std::string_view key, std::uint64_t now);

}  // namespace qev::casino::books
