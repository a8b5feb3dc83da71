// Poker ratings, a member's missions of one day, and the ratings of the
// casino's own bots, as the server stores them in JSON: a Rating and the
// Missions inside each member's Record, the bot ratings as the setting
// `poker_bot_ratings`, one object from a rating key to a BotRating.
//
// Reading and writing follow proto/stored/codecs.hpp. Nothing compares one
// field with another while reading: a peak below the rating, lists of
// different lengths in a Missions or a mission index of 12 or more read as
// they stand; the progress rules deal with them.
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

// The poker rating of a player or a bot. Every field has a default, so {}
// and [] read as the starting rating.
struct Rating {
  double mmr = 1000.0;           // kept at 0 or above by the rating rules
  double peak = 1000.0;          // the highest mmr reached
  std::uint32_t tourneys = 0;    // tournaments that moved the rating
  std::uint32_t hands = 0;       // cash-table hands that moved it

  bool operator==(const Rating&) const = default;

  // Writes the member `key` of the object being written, with the rating as
  // its value: {"mmr":..,"peak":..,"tourneys":..,"hands":..}; a float that
  // is not finite is written as null.
  static void write(json::Writer& w, std::string_view key, const Rating& r);

  static constexpr auto schema = json::record("Rating",
      json::field<&Rating::mmr>("mmr", json::Default),
      json::field<&Rating::peak>("peak", json::Default),
      json::field<&Rating::tourneys>("tourneys", json::Default),
      json::field<&Rating::hands>("hands", json::Default));
};

// A member's missions of one day. What the progress rules keep here (three
// indexes below 12, one progress count and one flag for each) is not checked
// on reading.
struct Missions {
  std::uint64_t day = 0;               // days since 1970-01-01 UTC
  std::vector<std::uint64_t> ids;      // indexes into the table of missions
  std::vector<std::uint32_t> progress; // how far each mission has got
  std::vector<bool> done;              // each mission finished
  bool all_paid = false;               // the reward for all of them was paid

  bool operator==(const Missions&) const = default;

  static constexpr auto schema = json::record("Missions",
      json::field<&Missions::day>("day"),
      json::field<&Missions::ids, json::ListOf<json::Count>>("ids"),
      json::field<&Missions::progress>("progress"),
      json::field<&Missions::done>("done"),
      json::field<&Missions::all_paid>("all_paid", json::Default));
};

// The rating of one of the casino's bots, with its name and level.
struct BotRating {
  std::string name;
  records::Level level = records::Level::rookie;
  Rating rating;

  bool operator==(const BotRating&) const = default;

  // Writes {"name":..,"level":..,"rating":{..}} compact, as kept in
  // `poker_bot_ratings`; the caller writes the rating key before it. Reads
  // back equal as long as the rating's two floats are finite.
  static void write(json::Writer& w, const BotRating& b);

  static constexpr auto schema = json::record("BotRating",
      json::field<&BotRating::name>("name"),
      json::field<&BotRating::level>("level"),
      json::field<&BotRating::rating>("rating"));
};

// The setting `poker_bot_ratings`: one JSON object from rating key to
// BotRating, a key given twice keeping its later record. Anything but an
// object fails with "invalid type: ..., expected a map"; one member that
// fails to read fails the whole setting.
[[nodiscard]] Result<std::map<std::string, BotRating>, json::Error> read_bot_ratings(
    std::string_view text);

}  // namespace qev::stored
