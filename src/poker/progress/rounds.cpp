/*
 * Books a finished casino round by reducing any game's outcome to an amount wagered and an amount
 * paid, from which statistics, embers, XP and mission progress follow. Achievements are granted
 * before the XP award because their XP waits in the tally's pending_xp and is awarded together
 * with the round's own. Missions come last, as separate awards. The outcome's variant index picks
 * the XP rule, and the rule's game in turn picks the ember edge and the game that missions see.
 */
#include "poker/progress/rounds.hpp"

#include <algorithm>
#include <cmath>

#include "poker/casino/chips.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/overload.hpp"
#include "poker/casino/remaster.hpp"
#include "poker/casino/round.hpp"
#include "poker/progress/claims.hpp"

namespace qev::poker::progress {
namespace {

namespace outcome = casino::outcome;
using casino::Overload;
using casino::sat_add;

// The round's paid amount; craps counts the place and hardway stakes that
// won and stay up as paid back.
std::uint64_t paid_of(const casino::Outcome& o) {
  // Without the kept stakes, a craps win whose stake stays on the table would look smaller, or
  // even like a loss, in the statistics and the mission's won flag.
  if (const auto* craps = std::get_if<outcome::Craps>(&o)) return sat_add(craps->paid, craps->kept);
  return std::visit([](const auto& v) { return v.paid; }, static_cast<const casino::Outcome::variant&>(o));
}

// Whether the bonus game was played to its end.
bool completed(const casino::RowGame& game) {
  // Each bonus game marks its end in its own field. A kind without an arm of its own falls to the
  // last one and counts as not completed, without a compile error.
  return std::visit(Overload{
                        [](const casino::rowgame::Ladder& g) { return g.top; },
                        [](const casino::rowgame::Dive& g) { return g.chest; },
                        [](const casino::rowgame::Mine& g) { return g.finale; },
                        [](const casino::rowgame::Tomb& g) { return g.mask; },
                        [](const casino::rowgame::Cups& g) { return g.finale; },
                        [](const casino::rowgame::Tower& g) {
                          // The size test matters: all_of is true for an empty list, and a tower
                          // with fewer than six tiers, all cleared, is not finished.
                          return g.tiers.size() == 6 &&
                                 std::all_of(g.tiers.begin(), g.tiers.end(), [](const auto& t) { return t.cleared; });
                        },
                        [](const auto&) { return false; },
                    },
                    game);
}

void grant_if(bool condition, std::string_view id, Record& r, ProgressTally& tally) {
  if (condition) grant_achievement(id, r, tally);
}

}  // namespace

std::uint64_t wager_tenths(const XpRule& rule, std::uint64_t wagered) {
  // A zero wager is raised to the rule's least and so earns the base. The rule needs 0 < least <
  // most, or the logarithms below divide by zero or lose their meaning.
  const std::uint64_t x = std::clamp(std::max<std::uint64_t>(wagered, 1), rule.least, rule.most);
  // Domino runs from 10 to 10,000,000 with base 60: a wager of 10,000 is halfway on the
  // logarithmic scale, t = 0.5, and earns 1.25 * 60 = 75 tenths.
  const double t = std::clamp(
      std::log(double(x) / double(rule.least)) / std::log(double(rule.most) / double(rule.least)), 0.0, 1.0);
  return static_cast<std::uint64_t>(std::round((1 + t / 2) * double(rule.base)));
}

ProgressTally record_round(Record& r, const casino::Outcome& o, std::uint64_t day) {
  ProgressTally tally;
  const std::uint64_t paid = paid_of(o);
  const std::uint64_t wagered = casino::wagered(o);
  // XP_RULES must keep one row per Outcome alternative in the same order, since the index is not
  // checked.
  const XpRule& rule = XP_RULES[o.index()];

  stored::CasinoStats& stats = r.casino[casino::game_key(o)];
  stats.rounds = sat_add(stats.rounds, 1);
  stats.wagered = sat_add(stats.wagered, wagered);
  stats.paid = sat_add(stats.paid, paid);
  // The amounts are unsigned, so the comparison keeps a losing round from wrapping to a huge best
  // win.
  stats.best_win = std::max(stats.best_win, paid > wagered ? paid - wagered : 0);
  if (paid > wagered)
    stats.best_multiple_x100 = std::max(stats.best_multiple_x100, casino::multiple_x100(paid, wagered));

  const std::uint64_t multiple = casino::multiple_x100(paid, wagered);
  const std::uint64_t tenths = wager_tenths(rule, wagered);

  // The tier must be read from a level on the current curve, as the old one runs to 200. It is
  // also read before this round's XP, so a tier reached now raises embers only from the next
  // round.
  migrate_curve(r);
  const std::uint64_t factor = levels::TIERS[levels::tier(level_of(r))].ember_factor;
  const std::uint64_t edge = EMBER_EDGE[static_cast<std::size_t>(rule.game)];
  // The product is formed in 128 bits so that a huge wager cannot overflow before the division.
  // 10,000 wagered at edge 100 and factor 500 books 500.
  add_embers(r, casino::saturate(casino::u128{wagered} * edge * factor / 1'000'000), day);

  grant_achievement("casino_first", r, tally);
  grant_if(wagered >= 25'000, "whale", r, tally);
  // Multiples are in hundredths, so 5,000 means 50 times the wager.
  grant_if(wagered > 0 && multiple >= 5'000, "big_win", r, tally);
  game_achievements(o, r, tally);

  // One award for both parts means the daily halving is decided once for the sum. With 39 tenths
  // and 100 pending XP, 1,039 tenths go in.
  award_xp(r, sat_add(tenths, casino::sat_mul(tally.pending_xp, 10)), tally, day);
  // Cleared once awarded, so that the returned tally does not offer the same XP again.
  tally.pending_xp = 0;
  count_missions(r,
                 levels::MissionEvent{.casino = true,
                                      .game = static_cast<std::uint8_t>(rule.game),
                                      .won = paid > wagered,
                                      .multiple_x100 = multiple},
                 tally, day);
  return tally;
}

// Visits the outcome with one arm per game and no catch-all, so a new Outcome alternative does not
// compile until it has an arm. An early return leaves only that arm.
void game_achievements(const casino::Outcome& outcome_, Record& r, ProgressTally& t) {
  std::visit(
      Overload{
          [&](const outcome::Slots& o) {
            grant_if(o.spins.size() > 1, "free_spins", r, t);
            grant_if(o.jackpot_won > 0, "jackpot", r, t);
          },
          [&](const outcome::Blackjack& o) {
            const auto result_is = [](casino::HandResult want) {
              return [want](const casino::BjHand& h) { return h.result == want; };
            };
            grant_if(std::any_of(o.hands.begin(), o.hands.end(), result_is(casino::HandResult::blackjack)), "natural",
                     r, t);
            // A hand with the blackjack result is not a plain win, so it breaks the sweep.
            grant_if(o.hands.size() >= 2 &&
                         std::all_of(o.hands.begin(), o.hands.end(), result_is(casino::HandResult::win)),
                     "split_sweep", r, t);
          },
          [&](const outcome::Roulette& o) {
            bool hit = false;
            // Chips and returns pair by position; stopping at the shorter list keeps both reads in
            // range.
            for (std::size_t i = 0; i < o.chips.size() && i < o.returns.size(); ++i)
              hit = hit || (o.chips[i].spot.index() == 0 && o.returns[i] > 0);
            grant_if(hit, "straight_up", r, t);
          },
          [&](const outcome::Baccarat& o) {
            grant_if(o.winner == casino::BacWinner::tie && o.bets.tie > 0, "dead_heat", r, t);
          },
          [&](const outcome::Craps& o) { grant_if(o.streak >= 4, "hot_shooter", r, t); },
          [&](const outcome::Dice& o) { grant_if(o.won && o.chance <= 500, "long_shot", r, t); },
          [&](const outcome::Keno& o) { grant_if(o.hits.size() >= 7, "seer", r, t); },
          [&](const outcome::Reels& o) {
            if (!o.bonus) return;
            if (const auto* wheel = std::get_if<casino::WheelBonus>(&*o.bonus))
              grant_if(wheel->inner.has_value(), "upgrade", r, t);
            if (const auto* pick = std::get_if<casino::PickBonus>(&*o.bonus))
              grant_if(pick->finale, "clean_sweep", r, t);
          },
          [&](const outcome::Dragon& o) {
            // Either growth value reaching 125 is enough.
            grant_if(o.growth >= 125 || o.growth_after >= 125, "elder", r, t);
            grant_if(o.respins && o.respins->full, "full_board", r, t);
            grant_if(o.respins && !casino::dragon::jackpots_won(o).empty(), "dragon_jackpot", r, t);
          },
          [&](const outcome::Row& o) { grant_if(o.bonus && completed(o.bonus->game), "clean_sweep", r, t); },
          [&](const outcome::Remaster& o) {
            grant_if(o.bonus && completed(o.bonus->game), "clean_sweep", r, t);
            // A machine index outside the catalogue skips only the family achievements; the bonus
            // and bomb ones still apply.
            if (o.machine < casino::remaster::kCatalogue.size()) {
              switch (casino::remaster::kCatalogue[o.machine].family) {
                case casino::remaster::Family::HoldAndWin: grant_if(o.hold && o.hold->grand, "grand", r, t); break;
                case casino::remaster::Family::Tumbles: grant_if(o.steps.size() > 10, "chain_reaction", r, t); break;
                case casino::remaster::Family::HotWilds: break;
                // A family added later lands here and earns wild_ride unless it gets its own case.
                default:  // the wild respin families
                  grant_if(o.steps.size() > 10, "wild_ride", r, t);
                  break;
              }
            }
            grant_if(o.bombs >= 100, "kaboom", r, t);
          },
          [&](const outcome::Plinko& o) { grant_if(o.bucket == 0 || o.bucket == o.rows, "edge_of_the_board", r, t); },
          [&](const outcome::Domino& o) {
            if (!o.won) return;
            // Matches the outcome's text, so rewording or respelling it there would stop this
            // grant.
            grant_if(o.how.find("Capicúa") != std::string::npos, "capicua", r, t);
            grant_if(o.mult >= 8, "all_the_way", r, t);
          },
      },
      static_cast<const casino::Outcome::variant&>(outcome_));
}

}  // namespace qev::poker::progress
