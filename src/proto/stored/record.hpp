// The player Record: one member's casino and poker record (chips, experience,
// poker statistics, achievements and looks, daily and weekly claims, embers,
// the day's missions, the totals of each casino game and the poker rating),
// kept as JSON text in the column `record` of the table `poker_records`.
//
// Its 34 fields are below in declaration order, the order of the array form
// and of the written object. The first 18 are required; the other 16 came
// later and take their defaults when absent, so an array of 18 to 34 values
// reads, and fewer fail with "invalid length N, expected struct Record with
// 34 elements". No field takes null. Numbers are checked only against the
// width of their field, texts not at all, and no field is compared with
// another: a "daily_streak" above 7 reads as it stands.
//
// Reading and writing follow proto/stored/codecs.hpp. The fresh record of a
// new member, and moving a record to the current level curve, belong to the
// progress rules, not here.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "base/result.hpp"
#include "proto/stored/casino_stats.hpp"
#include "proto/stored/codecs.hpp"
#include "proto/stored/rating.hpp"

namespace qev::stored {

struct Record {
  std::uint64_t chips = 0;          // the chip balance (chips at tables are the `held` column)
  std::uint64_t xp = 0;             // whole experience points on the curve `curve` names
  std::uint64_t hands = 0;          // poker hands played
  std::uint64_t hands_won = 0;
  std::uint64_t showdowns = 0;
  std::uint64_t showdowns_won = 0;
  std::uint64_t vpip = 0;           // hands with chips put in voluntarily
  std::uint64_t pfr = 0;            // hands raised before the flop
  std::uint64_t biggest_pot = 0;
  std::uint32_t best_hand = 0;      // value of the best poker hand made; larger is better
  std::string best_hand_name;
  std::set<std::string> achievements;  // ascending byte order, each once
  std::uint64_t daily_day = 0;      // day number of the last daily claim
  std::uint32_t daily_streak = 0;
  std::string card_back;
  std::string felt;
  std::string chip_set;
  std::string frame;
  // ---- added later: defaults when absent
  std::set<std::string> gifts;      // looks given besides those unlocked
  bool hide_title = false;
  std::map<std::string, CasinoStats> casino;  // by game key
  Rating rating;
  std::uint8_t curve = 0;           // 0 or 1 the earlier level curve, 2 the current one
  std::uint64_t xp_tenths = 0;      // tenths of a point not yet whole
  std::uint64_t xp_day = 0;         // the day number that xp_today counts
  std::uint64_t xp_today = 0;
  std::uint64_t ember_x100 = 0;     // lifetime embers, in hundredths
  std::uint64_t ember_claimed = 0;
  Missions missions;
  std::uint32_t stars_paid = 0;     // stars beyond level 100 already paid out
  std::uint64_t ember_week_x100 = 0;
  std::uint64_t ember_week = 0;     // week number: (day number + 3) / 7
  std::uint64_t weekly_ready = 0;   // chips of the weekly bonus ready to claim
  std::uint64_t weekly_claimed = 0; // week number of the last weekly claim

  bool operator==(const Record&) const = default;

  static constexpr auto schema = json::record("Record",
      json::field<&Record::chips>("chips"),
      json::field<&Record::xp>("xp"),
      json::field<&Record::hands>("hands"),
      json::field<&Record::hands_won>("hands_won"),
      json::field<&Record::showdowns>("showdowns"),
      json::field<&Record::showdowns_won>("showdowns_won"),
      json::field<&Record::vpip>("vpip"),
      json::field<&Record::pfr>("pfr"),
      json::field<&Record::biggest_pot>("biggest_pot"),
      json::field<&Record::best_hand>("best_hand"),
      json::field<&Record::best_hand_name>("best_hand_name"),
      json::field<&Record::achievements, TextSet>("achievements"),
      json::field<&Record::daily_day>("daily_day"),
      json::field<&Record::daily_streak>("daily_streak"),
      json::field<&Record::card_back>("card_back"),
      json::field<&Record::felt>("felt"),
      json::field<&Record::chip_set>("chip_set"),
      json::field<&Record::frame>("frame"),
      json::field<&Record::gifts, TextSet>("gifts", json::Default),
      json::field<&Record::hide_title>("hide_title", json::Default),
      json::field<&Record::casino>("casino", json::Default),
      json::field<&Record::rating>("rating", json::Default),
      json::field<&Record::curve>("curve", json::Default),
      json::field<&Record::xp_tenths>("xp_tenths", json::Default),
      json::field<&Record::xp_day>("xp_day", json::Default),
      json::field<&Record::xp_today>("xp_today", json::Default),
      json::field<&Record::ember_x100>("ember_x100", json::Default),
      json::field<&Record::ember_claimed>("ember_claimed", json::Default),
      json::field<&Record::missions>("missions", json::Default),
      json::field<&Record::stars_paid>("stars_paid", json::Default),
      json::field<&Record::ember_week_x100>("ember_week_x100", json::Default),
      json::field<&Record::ember_week>("ember_week", json::Default),
      json::field<&Record::weekly_ready>("weekly_ready", json::Default),
      json::field<&Record::weekly_claimed>("weekly_claimed", json::Default));
};

// Reads one stored Record; only whitespace may follow it.
[[nodiscard]] Result<Record, json::Error> read_record(std::string_view text);

}  // namespace qev::stored
