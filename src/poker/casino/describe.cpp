// What a finished round staked, its statistics key and its feed line.
#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "poker/casino/blackjack.hpp"
#include "poker/casino/chips.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/overload.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/reels.hpp"
#include "poker/casino/remaster.hpp"
#include "poker/casino/roulette.hpp"
#include "poker/casino/round.hpp"

namespace qev::poker::casino {
namespace {

// A number past the end of the machine list gives an empty name instead of an out-of-range read,
// so a feed line still gets built.
std::string_view machine_name(std::uint8_t machine) {
  return machine < reels::MACHINES.size() ? reels::MACHINES[machine].name : std::string_view();
}

// Checked against the length of its own table, not that of the machine list.
std::string_view bonus_game_name(std::uint8_t machine) {
  return machine < reelrow::kBonusGameNames.size() ? reelrow::kBonusGameNames[machine] : std::string_view();
}

std::string bonus_text(const RowBonus& bonus, std::uint8_t machine) {
  const char* super = bonus.times <= 1 ? "" : "Super ";
  return fmt::format("the {}{} on {}", super, bonus_game_name(machine), machine_name(machine));
}

std::string all_or_nothing(bool lucky, std::string_view where) {
  return fmt::format("all or nothing on {}{}", where, lucky ? ", and won it" : "");
}

std::string describe_slots(const outcome::Slots& o) {
  // The first test that holds names the round, so the order matters: all or nothing hides
  // everything else, and free_x above 3 hides a jackpot.
  if (o.feature == Feature::all_in) return o.lucky ? "all or nothing, and won it" : "all or nothing";
  // The first spin isn't counted as a free one, so 11 spins read as "10 free spins". An empty list
  // is handled apart because size() - 1 would wrap.
  const std::size_t free = o.spins.empty() ? 0 : o.spins.size() - 1;
  if (o.free_x > 3) return fmt::format("{} Super Free Spins", free);
  if (o.jackpot_won != 0) return "the Zezovez Edizizo";
  if (o.spins.size() == 1) return "a spin";
  return fmt::format("{} free spins", free);
}

std::string describe_reels(const outcome::Reels& o) {
  const std::string_view name = machine_name(o.machine);
  if (!o.bonus) return fmt::format("a spin on {}", name);
  // get_if needs a pointer, hence the address of the optional's content. Whatever isn't a
  // WheelBonus has to be a PickBonus, as std::get throws std::bad_variant_access on a mismatch.
  if (const auto* wheel = std::get_if<WheelBonus>(&*o.bonus))
    return fmt::format("the {} on {}", wheel->inner ? "wheel's Upgrade" : "prize wheel", name);
  const auto& pick = std::get<PickBonus>(*o.bonus);
  return fmt::format("the {} on {}", pick.finale ? "finale" : "bonus", name);
}

std::string describe_row(const outcome::Row& o) {
  // All or nothing is tested before the bonus, so a round with both is told as all or nothing.
  if (o.feature == Feature::all_in) return all_or_nothing(o.lucky, machine_name(o.machine));
  if (!o.bonus) return fmt::format("a spin on {}", machine_name(o.machine));
  return bonus_text(*o.bonus, o.machine);
}

std::string describe_remaster(const outcome::Remaster& o) {
  const std::string_view name = machine_name(o.machine);
  // From here the first match wins: all or nothing, bonus, hold, bombs, then the number of steps.
  if (o.feature == Feature::all_in) return all_or_nothing(o.lucky, name);
  if (o.bonus) return bonus_text(*o.bonus, o.machine);
  if (o.hold) return fmt::format("{} on {}", o.hold->grand ? "the Grand" : "Hold & Win", name);
  // A machine number of 12 or more borrows entry 0, which keeps the lookup inside the catalogue.
  const auto& family = remaster::kCatalogue[o.machine < 12 ? o.machine : 0];
  if (o.bombs != 0) {
    // Takes the first word of the title. Without a space find returns npos, and substr then keeps
    // the whole title.
    const std::string_view word = family.title.substr(0, family.title.find(' '));
    return fmt::format("{} bombs ×{} on {}", word, o.bombs, name);
  }
  // One or two steps still read as a plain spin. Beyond that the first step isn't counted, so 4
  // steps read as "3 tumbles" or "3 respins".
  if (o.steps.size() <= 2) return fmt::format("a spin on {}", name);
  const char* what = family.family == remaster::Family::Tumbles ? "tumbles" : "respins";
  return fmt::format("{} {} on {}", o.steps.size() - 1, what, name);
}

std::string describe_dragon(const outcome::Dragon& o) {
  if (o.feature == Feature::all_in) return all_or_nothing(o.lucky, "Rodiz Uzuroz");
  const auto jackpots = dragon::jackpots_won(o);
  // Super respins that also won a jackpot pass this line, so that the jackpot can be named further
  // down.
  if (o.super_respins && jackpots.empty()) return "Super Ember Respins";
  if (!o.respins) {
    const std::string_view stage = dragon::stage_name(o.growth);
    // The stages that take "an" are listed by hand; a new stage name starting with a vowel has to
    // be added here.
    const bool vowel = stage == "Adult" || stage == "Ancient" || stage == "Elder";
    return fmt::format("a spin with {} {} dragon", vowel ? "an" : "a", stage);
  }
  if (!jackpots.empty()) {
    static constexpr const char* kTiers[] = {"Mini", "Minor", "Major", "Grand"};
    // The list isn't empty here, so max_element has something to point at. The tier's enum value
    // indexes kTiers, so the names must stay in enum order.
    const JackpotTier top = *std::max_element(jackpots.begin(), jackpots.end());
    return fmt::format("the {} jackpot on Rodiz Uzuroz", kTiers[static_cast<int>(top)]);
  }
  return fmt::format("Ember Respins, {} fireballs", o.respins->board.size());
}

}  // namespace

std::uint64_t wagered(const Outcome& outcome) {
  // The lambda is chosen by the type of the outcome, so a new alternative doesn't compile until it
  // gets a line here. The cast at the end hands std::visit the plain std::variant.
  return std::visit(Overload{
                        [](const outcome::Slots& o) { return o.cost ? *o.cost : sat_mul(20, o.line_bet); },
                        [](const outcome::Blackjack& o) { return o.wagered; },
                        [](const outcome::Craps& o) { return o.wagered; },
                        [](const outcome::Domino& o) { return o.wagered; },
                        [](const outcome::Roulette& o) {
                          std::uint64_t sum = 0;
                          // Adds up every chip on the layout, winning or not, and stops at the
                          // largest value instead of wrapping.
                          for (const Chip& c : o.chips) sum = sat_add(sum, c.chips);
                          return sum;
                        },
                        [](const outcome::Baccarat& o) {
                          const Bets& b = o.bets;
                          return sat_add(sat_add(sat_add(sat_add(b.player, b.banker), b.tie), b.player_pair),
                                         b.banker_pair);
                        },
                        [](const outcome::Dice& o) { return o.chips; },
                        [](const outcome::Keno& o) { return o.chips; },
                        [](const outcome::Plinko& o) { return o.chips; },
                        [](const outcome::Reels& o) { return o.bought ? sat_mul(7, o.bet) : o.bet; },
                        [](const outcome::Dragon& o) { return o.cost ? *o.cost : o.bet; },
                        [](const outcome::Row& o) { return o.cost; },
                        [](const outcome::Remaster& o) { return o.cost; },
                    },
                    static_cast<const Outcome::variant&>(outcome));
}

CasinoGame game_of(const Outcome& outcome) {
  // Indexed by the variant's position, so the entries must follow the order of its alternatives.
  // Positions 7, 9 and 10 all map to reels. The lookup isn't range-checked: a new alternative
  // needs its entry here.
  static constexpr std::array<CasinoGame, 13> kGames = {
      CasinoGame::slots, CasinoGame::blackjack, CasinoGame::roulette, CasinoGame::baccarat, CasinoGame::craps,
      CasinoGame::dice,  CasinoGame::keno,      CasinoGame::reels,    CasinoGame::dragon,   CasinoGame::reels,
      CasinoGame::reels, CasinoGame::plinko,    CasinoGame::domino};
  return kGames[outcome.index()];
}

std::string game_key(const Outcome& outcome) {
  // Three outcome types share this form, giving one key per machine, such as "reel_row:3", rather
  // than one for all reels. The other outcomes use the key of their game.
  const auto machine_key = [](std::uint8_t m) { return fmt::format("reel_row:{}", m); };
  if (const auto* o = std::get_if<outcome::Reels>(&outcome)) return machine_key(o->machine);
  if (const auto* o = std::get_if<outcome::Row>(&outcome)) return machine_key(o->machine);
  if (const auto* o = std::get_if<outcome::Remaster>(&outcome)) return machine_key(o->machine);
  return std::string(key(game_of(outcome)));
}

std::string describe(const Outcome& outcome) {
  return std::visit(
      Overload{
          [](const outcome::Slots& o) { return describe_slots(o); },
          [](const outcome::Blackjack& o) { return blackjack::describe(o); },
          [](const outcome::Roulette& o) { return fmt::format("{} {}", o.number, roulette::colour(o.number)); },
          [](const outcome::Baccarat& o) {
            // Indexed by the winner's enum value, so the names must stay in enum order; the risk
            // names below work the same way.
            static constexpr const char* kWinners[] = {"Player", "Banker", "Tie"};
            return fmt::format("{} wins, {} to {}", kWinners[static_cast<int>(o.winner)], o.player_total,
                               o.banker_total);
          },
          [](const outcome::Craps& o) {
            // The sum comes first, then the dice in the order rolled: 3 and 4 read as "7 (3 and
            // 4)".
            return fmt::format("{} ({} and {})", o.dice[0] + o.dice[1], o.dice[0], o.dice[1]);
          },
          [](const outcome::Dice& o) { return "rolled " + fmt_hundredths(o.roll); },
          [](const outcome::Keno& o) { return fmt::format("caught {} of {}", o.hits.size(), o.picks.size()); },
          [](const outcome::Reels& o) { return describe_reels(o); },
          [](const outcome::Dragon& o) { return describe_dragon(o); },
          [](const outcome::Row& o) { return describe_row(o); },
          [](const outcome::Remaster& o) { return describe_remaster(o); },
          [](const outcome::Plinko& o) {
            static constexpr const char* kRisks[] = {"Low", "Medium", "High", "Expert"};
            return fmt::format("{}× on {} with {} rows", multiplier_text(o.multiplier_x100),
                               kRisks[static_cast<int>(o.risk)], o.rows);
          },
          [](const outcome::Domino& o) { return o.mult > 1 ? fmt::format("{} at ×{}", o.how, o.mult) : o.how; },
      },
      static_cast<const Outcome::variant&>(outcome));
}

// Accepts the two fixed names and "reel_row:" followed by a number from 0 to 11. One leading plus
// sign is allowed, so "reel_row:+007" counts as machine 7, while "reel_row:12" and a bare
// "reel_row:" are refused.
bool is_stats_key(std::string_view text) {
  if (text == "slots" || text == "ember_dragon") return true;
  constexpr std::string_view kPrefix = "reel_row:";
  if (!text.starts_with(kPrefix)) return false;
  std::string_view digits = text.substr(kPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // Read as an unsigned 8-bit number: leading zeros are fine, a value above
  // 255 is no machine at all.
  const auto first = std::find_if(digits.begin(), digits.end(), [](char c) { return c != '0'; });
  // At most three digits are left after the zeros, so the value below stays under 1000 and can't
  // overflow. A number made only of zeros leaves no digits and reads as 0.
  if (digits.end() - first > 3) return false;
  unsigned value = 0;
  for (auto it = first; it != digits.end(); ++it) value = value * 10 + static_cast<unsigned>(*it - '0');
  return value <= 255 && value < 12;
}

// The multiple in hundredths, rounded down: 250 paid on 100 gives 250, and 1 on 3 gives 33. A
// round without a stake gives 0 rather than dividing by zero.
std::uint64_t multiple_x100(std::uint64_t paid, std::uint64_t wagered) {
  if (wagered == 0) return 0;
  return static_cast<std::uint64_t>(u128{paid} * 100 / wagered);  // the low 64 bits
}

// Takes hundredths and shows fewer decimals as the value grows: 255 is "2.55", 250 is "2.5", 200
// is "2.0" and 1234 is "12". From 100,000, a multiple of 1000, it counts in thousands.
std::string multiplier_text(std::uint64_t v) {
  const std::uint64_t w = v / 100;
  if (v < 1'000) {
    if (v % 10 != 0) return fmt::format("{}.{:02}", w, v % 100);
    return fmt::format("{}.{}", w, (v % 100) / 10);
  }
  if (v < 100'000) return fmt::format("{}", w);
  // A tenth that would be 0 is left off: 109,900 reads "1K" and 150,000 reads "1.5K". Digits below
  // the tenth are cut, not rounded.
  if (v % 100'000 < 10'000) return fmt::format("{}K", v / 100'000);
  return fmt::format("{}.{}K", v / 100'000, (v % 100'000) / 10'000);
}

}  // namespace qev::poker::casino
