// The casino's statistics and big wins as the server stores them in JSON:
// PeriodStats as the values of the `meta` keys "casino_all:<game key>" (one
// record), "casino_hours:<game key>" and "casino_days:<game key>" (an object
// from period number, in decimal, to record); CasinoStats as the values of the
// map "casino" of a member's Record; BigWin lists as "casino_big:<game key>",
// "casino_lucky:<game key>" and "casino_wins".
//
// Every number is an unsigned 64-bit integer. Reading and writing follow
// proto/stored/codecs.hpp.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "base/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

// Totals of one game over a period or over all time. Every field defaults
// to 0: {} and [] read as all zeros.
struct PeriodStats {
  std::uint64_t rounds = 0;
  std::uint64_t wagered = 0;  // chips staked
  std::uint64_t paid = 0;     // chips paid out

  bool operator==(const PeriodStats&) const = default;

  static constexpr auto schema = json::record("PeriodStats",
      json::field<&PeriodStats::rounds>("rounds", json::Default),
      json::field<&PeriodStats::wagered>("wagered", json::Default),
      json::field<&PeriodStats::paid>("paid", json::Default));
};

// One member's totals of one game.
struct CasinoStats {
  std::uint64_t rounds = 0;
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  std::uint64_t best_win = 0;            // largest net win of one round
  std::uint64_t best_multiple_x100 = 0;  // largest paid / staked of one round, x100

  bool operator==(const CasinoStats&) const = default;

  static constexpr auto schema = json::record("CasinoStats",
      json::field<&CasinoStats::rounds>("rounds"),
      json::field<&CasinoStats::wagered>("wagered"),
      json::field<&CasinoStats::paid>("paid"),
      json::field<&CasinoStats::best_win>("best_win"),
      json::field<&CasinoStats::best_multiple_x100>("best_multiple_x100"));
};

// One remarkable win, as listed for the casino's members.
struct BigWin {
  std::string name;                      // the winner's display name
  records::CasinoGame game = records::CasinoGame::slots;
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  std::string what;                      // one line telling what happened
  std::uint64_t at_ms = 0;
  std::string key;                       // the round's game key ("reel_row:3")
  std::uint64_t cheer = 0;               // 0 when the win takes no cheers

  bool operator==(const BigWin&) const = default;

  static constexpr auto schema = json::record("BigWin",
      json::field<&BigWin::name>("name"),
      json::field<&BigWin::game>("game"),
      json::field<&BigWin::wagered>("wagered"),
      json::field<&BigWin::paid>("paid"),
      json::field<&BigWin::what>("what"),
      json::field<&BigWin::at_ms>("at_ms"),
      json::field<&BigWin::key>("key", json::Default),
      json::field<&BigWin::cheer>("cheer", json::Default));
};

// Period number (hour or day since the epoch) to that period's totals.
using Periods = std::map<std::uint64_t, PeriodStats>;

// "casino_all:<game key>": one PeriodStats.
[[nodiscard]] Result<PeriodStats, json::Error> read_period_stats(std::string_view text);
// "casino_hours:<game key>" and "casino_days:<game key>": an object whose keys
// are period numbers in decimal digits. A key that is not one fails with
// "invalid value: string \"<key>\", expected u64"; a key given twice keeps
// its last value.
[[nodiscard]] Result<Periods, json::Error> read_periods(std::string_view text);
// "casino_big:", "casino_lucky:" and "casino_wins": an array of BigWin; the
// first element that fails fails the list.
[[nodiscard]] Result<std::vector<BigWin>, json::Error> read_big_wins(std::string_view text);

}  // namespace qev::stored
