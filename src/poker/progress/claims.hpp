// What a Record earns besides XP: the daily chips with their streak, embers
// (a share of the house's take, in hundredths) and the weekly bonus they make
// ready, achievements (granted once each, worth XP) and cosmetics (owned by
// level, by achievement, from the start, or only as a gift).
//
// Constants, and functions that change only the record and tally they are
// given; they take the day they book on. None fails.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "poker/progress/record.hpp"

namespace qev::poker::progress {

struct Achievement {
  std::string_view id;
  std::string_view title;
  std::string_view text;
  std::uint64_t xp;
};

inline constexpr std::array<Achievement, 39> ACHIEVEMENTS = {{
    {"first_win", "First Blood", "Win your first pot.", 100},
    {"showdown_10", "Card Shark", "Win 10 showdowns.", 200},
    {"straight", "Straight Shooter", "Win with a straight.", 100},
    {"flush", "Flush With Cash", "Win with a flush.", 100},
    {"full_house", "Full House", "Win with a full house.", 150},
    {"quads", "Four of a Kind", "Win with four of a kind.", 300},
    {"straight_flush", "Straight Flush", "Win with a straight flush.", 600},
    {"royal", "Royalty", "Win with a royal flush.", 1'500},
    {"big_pot", "High Roller", "Win a pot of 100 big blinds or more.", 250},
    {"bluff", "Poker Face", "Bet the river and win without showing.", 200},
    {"all_in_win", "All In", "Go all-in and win.", 150},
    {"hands_100", "Regular", "Play 100 hands.", 200},
    {"hands_1000", "Marathon", "Play 1,000 hands.", 1'000},
    {"shark_hunter", "Shark Hunter", "Win a showdown against a Shark bot.", 300},
    {"streak_7", "Every Day", "Take the daily chips seven days in a row.", 300},
    {"casino_first", "Bright Lights", "Play your first game in Qev Casino.", 50},
    {"free_spins", "Rising Phoenix", "Start free spins on Qev Sevens.", 150},
    {"jackpot", "Zezovez Edizizo", "Win the Zezovez Edizizo: five flames on a line.", 2'500},
    {"natural", "Natural", "Get a blackjack.", 100},
    {"split_sweep", "Double Trouble", "Split at blackjack and win every hand.", 200},
    {"straight_up", "Straight Up", "Hit a single number at roulette.", 200},
    {"dead_heat", "Dead Heat", "Win a Tie bet at baccarat.", 200},
    {"hot_shooter", "Hot Shooter", "Make four points in a row at craps.", 400},
    {"long_shot", "Long Shot", "Win a dice roll at a 5% chance or less.", 300},
    {"seer", "Seer", "Catch 7 or more numbers in one keno draw.", 800},
    {"edge_of_the_board", "Edge of the Board", "Land a Plinko ball in an edge bucket.", 600},
    {"capicua", "¡Capicúa!", "Win a Dominó hand with a tile that fits both ends.", 500},
    {"all_the_way", "All the Way", "Win a Dominó hand doubled to 8 times the ante.", 800},
    {"clean_sweep", "Clean Sweep", "Find every safe tile in a Reel Row pick-and-dodge.", 400},
    {"upgrade", "Upgraded", "Spin the Upgrade on a Reel Row prize wheel.", 300},
    {"elder", "Dragon Tamer", "Raise an Rodiz Uzuroz to an Elder.", 300},
    {"full_board", "Wall of Fire", "Fill all fifteen spots in Ember Respins.", 1'000},
    {"dragon_jackpot", "Dragon's Gold", "Win a jackpot on Rodiz Uzuroz.", 400},
    {"big_win", "Big Win", "Win 50 times your bet or more in one round.", 300},
    {"whale", "Whale", "Bet 25,000 or more on one round.", 200},
    {"chain_reaction", "Chain Reaction", "Tumble ten times in one spin.", 300},
    {"kaboom", "Kaboom", "Bombs adding up to ×100 or more on a win.", 500},
    {"grand", "Grand", "Fill every place in Hold & Win for the Grand.", 2'000},
    {"wild_ride", "Wild Ride", "Ten respins of wilds in one spin.", 400},
}};

// The row of an achievement id, or null.
const Achievement* achievement(std::string_view id);

enum class CosmeticKind : std::uint8_t { card_back, felt, chip_set, frame };

struct CosmeticUnlock {
  enum class Rule : std::uint8_t { start, level, achievement, prize };
  Rule rule = Rule::start;
  std::uint32_t level = 0;       // Rule::level
  std::string_view achievement;  // Rule::achievement
};

struct Cosmetic {
  std::string_view id;
  std::string_view name;
  CosmeticKind kind;
  CosmeticUnlock unlock;
};

namespace unlock {
inline constexpr CosmeticUnlock start{};
constexpr CosmeticUnlock level(std::uint32_t n) { return {CosmeticUnlock::Rule::level, n, {}}; }
constexpr CosmeticUnlock achievement(std::string_view id) { return {CosmeticUnlock::Rule::achievement, 0, id}; }
inline constexpr CosmeticUnlock prize{CosmeticUnlock::Rule::prize, 0, {}};
}  // namespace unlock

inline constexpr std::array<Cosmetic, 35> COSMETICS = {{
    {"back_ember", "Ember", CosmeticKind::card_back, unlock::start},
    {"back_midnight", "Midnight", CosmeticKind::card_back, unlock::level(3)},
    {"back_jade", "Jade", CosmeticKind::card_back, unlock::level(8)},
    {"back_gold", "Gilded", CosmeticKind::card_back, unlock::achievement("royal")},
    {"felt_campfire", "Campfire", CosmeticKind::felt, unlock::start},
    {"felt_classic", "Classic Green", CosmeticKind::felt, unlock::start},
    {"felt_royal", "Royal Blue", CosmeticKind::felt, unlock::level(5)},
    {"felt_crimson", "Crimson", CosmeticKind::felt, unlock::level(12)},
    {"felt_obsidian", "Obsidian", CosmeticKind::felt, unlock::achievement("hands_1000")},
    {"chips_classic", "Classic", CosmeticKind::chip_set, unlock::start},
    {"chips_neon", "Neon", CosmeticKind::chip_set, unlock::level(10)},
    {"chips_gold", "Gold", CosmeticKind::chip_set, unlock::achievement("big_pot")},
    {"frame_none", "None", CosmeticKind::frame, unlock::start},
    {"frame_bronze", "Bronze", CosmeticKind::frame, unlock::level(4)},
    {"frame_silver", "Silver", CosmeticKind::frame, unlock::level(15)},
    {"frame_gold", "Gold", CosmeticKind::frame, unlock::level(30)},
    {"frame_shark", "Shark Hunter", CosmeticKind::frame, unlock::achievement("shark_hunter")},
    {"tier_ember", "Ember tier", CosmeticKind::frame, unlock::level(10)},
    {"tier_flame", "Flame tier", CosmeticKind::frame, unlock::level(20)},
    {"tier_blaze", "Blaze tier", CosmeticKind::frame, unlock::level(30)},
    {"tier_bonfire", "Bonfire tier", CosmeticKind::frame, unlock::level(40)},
    {"tier_wildfire", "Wildfire tier", CosmeticKind::frame, unlock::level(50)},
    {"tier_inferno", "Inferno tier", CosmeticKind::frame, unlock::level(60)},
    {"tier_sunfire", "Sunfire tier", CosmeticKind::frame, unlock::level(70)},
    {"tier_starfire", "Starfire tier", CosmeticKind::frame, unlock::level(80)},
    {"tier_eternal", "Eternal Flame", CosmeticKind::frame, unlock::level(100)},
    {"felt_blaze", "Blaze", CosmeticKind::felt, unlock::level(30)},
    {"felt_wildfire", "Wildfire", CosmeticKind::felt, unlock::level(50)},
    {"felt_starfire", "Starfire", CosmeticKind::felt, unlock::level(80)},
    {"back_inferno", "Inferno", CosmeticKind::card_back, unlock::prize},
    {"back_aurora", "Aurora", CosmeticKind::card_back, unlock::prize},
    {"felt_amethyst", "Amethyst", CosmeticKind::felt, unlock::prize},
    {"felt_blackgold", "Black & Gold", CosmeticKind::felt, unlock::prize},
    {"frame_ember", "Ember Crown", CosmeticKind::frame, unlock::prize},
    {"frame_diamond", "Diamond", CosmeticKind::frame, unlock::prize},
}};

struct DailyClaim {
  bool made = false;
  std::uint64_t chips = 0;
  bool operator==(const DailyClaim&) const = default;
};

// The daily chips of day `day`: refused (nothing changes) when already
// claimed that day; a streak of consecutive days up to 7; the tier's
// percentage of the base; a claim always lifts the bank to 5,000.
DailyClaim claim_daily(Record& record, std::uint64_t day);

// After a daily claim: grants "streak_7" (and its XP) at the seventh day in
// a row; an empty tally otherwise.
ProgressTally check_streak(Record& record, std::uint64_t day);

// Pays the weekly bonus made ready by last week's embers; 0 when none.
std::uint64_t claim_weekly(Record& record, std::uint64_t day);

// Adds ember hundredths (0 allowed) in the week of `day`, first rolling a
// new week over (the bonus of last week's whole embers, 20% from level 10,
// is made ready); returns the week's new total.
std::uint64_t add_embers(Record& record, std::uint64_t x100, std::uint64_t day);

// Adds the id to the record's achievements; when it was not held yet, also
// to the tally, with its XP added to the tally's pending XP.
void grant_achievement(std::string_view id, Record& record, ProgressTally& tally);

// Owned by its unlock rule (gifts are not considered).
bool owns_cosmetic(const Cosmetic& cosmetic, const Record& record);
// In table order: owned by rule or named in `gifts`.
std::vector<const Cosmetic*> owned_cosmetics(const Record& record);
// "Yours from the start", "Reach level 12", "Earn “Royalty”", "Only from a
// prize box or a Game Master".
std::string unlock_text(const Cosmetic& cosmetic);
// The row of a cosmetic id, or null.
const Cosmetic* cosmetic(std::string_view id);

}  // namespace qev::poker::progress
