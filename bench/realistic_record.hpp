// A player's stored Record as a regular of the casino has it: the record
// the benchmarks read and write.
#pragma once

#include "proto/stored/record.hpp"

namespace qev::bench {

// Fills a Record by value with fixed literals, reading no clock or random source, so every call
// yields an equal record and runs that store or load it handle the same content.
inline stored::Record realistic_record() {
  stored::Record r;
  r.chips = 1'284'400;
  r.xp = 48'210;
  // The counts nest: 1'377 won of 5'120 hands, 511 of 902 showdowns.
  r.hands = 5'120;
  r.hands_won = 1'377;
  r.showdowns = 902;
  r.showdowns_won = 511;
  r.vpip = 1'630;
  r.pfr = 980;
  r.biggest_pot = 250'000;
  r.best_hand = 0x0809'0000;
  r.best_hand_name = "Straight Flush";
  r.achievements = {"first_hand", "first_win", "high_roller", "royal_flush", "streak_7", "bonfire_winner",
                    "dragon_tamer", "keno_10", "plinko_edge", "reel_jackpot", "blackjack_21", "craps_hot"};
  r.daily_day = 20'100;
  r.daily_streak = 7;
  r.card_back = "ember";
  r.felt = "midnight";
  r.chip_set = "gold";
  r.frame = "crown";
  r.gifts = {"hat_top", "felt_rose"};
  // Each inner list fills its fields by position, so reordering those fields in the stored type
  // could shift these numbers silently.
  r.casino = {{"slots", {410, 82'000, 79'500, 12'000, 1'500}}, {"blackjack", {120, 60'000, 58'200, 5'000, 250}},
              {"roulette", {75, 15'000, 14'000, 7'000, 3'600}},   {"dice", {300, 30'000, 29'100, 900, 990}},
              {"keno", {40, 4'000, 3'100, 2'000, 1'000}},         {"plinko", {88, 8'800, 8'300, 4'000, 1'100}},
              {"reel_row:3", {64, 6'400, 6'000, 3'000, 5'000}},   {"reel_row:10", {12, 1'200, 900, 0, 0}},
              {"ember_dragon", {9, 900, 2'000, 1'500, 800}},      {"domino", {5, 500, 450, 100, 200}}};
  r.rating = {1'412.75, 1'530.5, 6, 830};
  r.curve = 2;
  r.xp_tenths = 4;
  r.xp_day = 20'100;
  r.xp_today = 310;
  r.ember_x100 = 123'456;
  r.ember_claimed = 900;
  // Carries the same day number, 20'100, as daily_day and xp_day.
  r.missions = {20'100, {1, 5, 9}, {3, 0, 12}, {true, false, false}, false};
  r.stars_paid = 0;
  r.ember_week_x100 = 4'500;
  // Agrees with that day number: 20'100 / 7 rounds down to 2'871; weekly_claimed is one lower.
  r.ember_week = 2'871;
  r.weekly_ready = 25'000;
  r.weekly_claimed = 2'870;
  return r;
}

}  // namespace qev::bench
