// The checks and prices of a one-player Bet.
#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "poker/casino/baccarat.hpp"
#include "poker/casino/chips.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/keno.hpp"
#include "poker/casino/overload.hpp"
#include "poker/casino/reelrow.hpp"
#include "poker/casino/reels.hpp"
#include "poker/casino/remaster.hpp"
#include "poker/casino/roulette.hpp"
#include "poker/casino/round.hpp"
#include "poker/casino/slots.hpp"

namespace qev::poker::casino {
namespace {

namespace bet = requests::bet;

// Indexed by the numeric value of CasinoGame: key and from_key cast between the two, so a key's
// position must match its enumerator.
constexpr std::array<std::string_view, 11> kKeys = {"slots", "blackjack", "roulette",     "baccarat", "craps", "dice",
                                                    "keno",  "reel_row",  "ember_dragon", "plinko",   "domino"};

// "the least {what} is {min}" / "the most {what} is {max}" when v is outside.
Check in_range(std::uint64_t v, std::uint64_t least, std::uint64_t most, std::string_view what) {
  // Both bounds are allowed values. A line bet of 0 with a least of 1 gives "the least line bet is
  // 1".
  if (v < least) return fail(fmt::format("the least {} is {}", what, least));
  if (v > most) return fail(fmt::format("the most {} is {}", what, most));
  return {};
}

// Adds with sat_add so that huge stakes cannot wrap round to a small sum and slip under the limit
// for one spin.
std::uint64_t sum_chips(const std::vector<Chip>& chips) {
  std::uint64_t sum = 0;
  for (const Chip& c : chips) sum = sat_add(sum, c.chips);
  return sum;
}

// The pair bets count toward the price of a hand just as the three main bets do.
std::uint64_t sum_bets(const Bets& b) {
  return sat_add(sat_add(sat_add(sat_add(b.player, b.banker), b.tie), b.player_pair), b.banker_pair);
}

// Features that the row and slot bets do not offer; check also uses this for the dragon bets,
// where it refuses wild as well.
bool refused_on_rows(Feature f) { return f == Feature::special || f == Feature::build; }

const char* kNoFeature = "that machine hasn't that feature";

}  // namespace

std::string_view key(CasinoGame game) { return kKeys[static_cast<std::size_t>(game)]; }

// An exact, case-sensitive match; an unknown or empty text gives nothing.
std::optional<CasinoGame> from_key(std::string_view text) {
  for (std::size_t i = 0; i < kKeys.size(); ++i)
    if (kKeys[i] == text) return static_cast<CasinoGame>(i);
  return std::nullopt;
}

// The table is indexed by the position of the alternative in the Bet variant, so it must follow
// the variant's order, not the order of the visitors below. Several bet types share a game: slots
// and dragon appear twice and reels three times. A new alternative needs its entry here.
CasinoGame game(const Bet& b) {
  static constexpr std::array<CasinoGame, 13> kGames = {
      CasinoGame::slots,  CasinoGame::roulette,  CasinoGame::baccarat, CasinoGame::dice,   CasinoGame::keno,
      CasinoGame::plinko, CasinoGame::blackjack, CasinoGame::reels,    CasinoGame::dragon, CasinoGame::reels,
      CasinoGame::slots,  CasinoGame::dragon,    CasinoGame::reels};
  return kGames[b.index()];
}

// The visitor picks the rules by bet type and stops at the first one broken, so the order of the
// tests decides which message the player sees. An empty Check means the bet is accepted. No chips
// are moved here; the price comes from cost.
Check check(const Bet& b) {
  return qev::visit(Overload{
                        [](const bet::Slots& v) { return in_range(v.line_bet, 1, 5'000, "line bet"); },
                        [](const bet::SlotsPlus& v) -> Check {
                          if (refused_on_rows(v.feature)) return fail(std::string(kNoFeature));
                          return in_range(v.line_bet, 1, 5'000, "line bet");
                        },
                        [](const bet::Roulette& v) -> Check {
                          // Bounding the number of chips first also bounds the loop below.
                          if (v.chips.empty() || v.chips.size() > 60)
                            return fail(std::string("place 1 to 60 bets on the layout"));
                          for (const Chip& chip : v.chips) {
                            // The spot is checked before its limit is looked up or its description
                            // is built, as both take the spot as given.
                            if (Check c = check_spot(chip.spot); !c) return c;
                            if (chip.chips == 0) return fail(std::string("a bet of nothing"));
                            // The limit applies to one chip entry at a time. Two entries on the
                            // same spot are not added together here; they meet again in the sum
                            // for the whole spin.
                            const std::uint64_t limit = roulette::spot_limit(chip.spot);
                            if (chip.chips > limit)
                              return fail(fmt::format("the most on {} is {}", describe_spot(chip.spot), limit));
                          }
                          // With at least one chip and none of them 0, the lower bound already
                          // holds; what can still fail is the upper one.
                          return in_range(sum_chips(v.chips), 1, 1'000'000, "for one spin");
                        },
                        [](const Bets& v) -> Check {
                          if (Check c = baccarat::check_bets(v); !c) return c;
                          // check_bets caps Tie and the pairs, and this caps the whole hand. A
                          // lone 5 on Tie passes the first test but fails here with "the least for
                          // one hand is 10".
                          return in_range(sum_bets(v), 10, 175'000, "for one hand");
                        },
                        [](const bet::Dice& v) -> Check {
                          // The chance is in hundredths of a percent: 200 is 2% and 9'800 is 98%.
                          if (v.chance < 200 || v.chance > 9'800)
                            return fail(std::string("pick a chance from 2% to 98%"));
                          return in_range(v.chips, 1, 100'000, "bet");
                        },
                        [](const bet::Keno& v) -> Check {
                          if (Check c = keno::check_picks(v.picks); !c) return c;
                          return in_range(v.chips, 1, 100'000, "bet");
                        },
                        [](const bet::Plinko& v) -> Check {
                          if (v.rows < 8 || v.rows > 16) return fail(std::string("Plinko has 8 to 16 rows"));
                          // Catches 0 ahead of in_range, which would otherwise answer "the least
                          // bet is 1".
                          if (v.chips == 0) return fail(std::string("a bet of nothing"));
                          return in_range(v.chips, 1, 100'000, "bet");
                        },
                        [](const bet::Blackjack& v) { return in_range(v.chips, 10, 100'000, "bet"); },
                        [](const bet::Reels& v) { return reels::check_spin(v.machine, v.bet); },
                        [](const bet::Row& v) -> Check {
                          if (refused_on_rows(v.feature)) return fail(std::string(kNoFeature));
                          return reels::check_spin(v.machine, v.bet);
                        },
                        [](const bet::Dragon& v) { return dragon::check_bet(v.bet, v.growth); },
                        [](const bet::DragonPlus& v) -> Check {
                          // Three features are refused here: wild, special and build.
                          if (v.feature == Feature::wild || refused_on_rows(v.feature))
                            return fail(std::string("Rodiz Uzuroz hasn't that feature"));
                          return dragon::check_bet(v.bet, v.growth);
                        },
                        [](const bet::Remaster& v) { return remaster::check(v.machine, v.bet, v.feature, v.ante); },
                    },
                    b);
}

// The chips a bet takes when placed. Nothing is validated here, so a bet should pass check first.
// Multiplications and sums go through the saturating helpers, and feature prices are worked out by
// each game's own functions.
std::uint64_t cost(const Bet& b) {
  return qev::visit(Overload{
                        [](const bet::Slots& v) { return sat_mul(20, v.line_bet); },
                        [](const bet::SlotsPlus& v) {
                          // The feature's percentage applies to the full stake of 20 times the
                          // line bet: a line bet of 50 makes a base of 1,000 before the
                          // percentage.
                          return pct_price(slots::feature_percent(v.feature), sat_mul(20, v.line_bet));
                        },
                        [](const bet::Roulette& v) { return sum_chips(v.chips); },
                        [](const Bets& v) { return sum_bets(v); },
                        [](const bet::Dice& v) { return v.chips; },
                        [](const bet::Keno& v) { return v.chips; },
                        [](const bet::Plinko& v) { return v.chips; },
                        [](const bet::Blackjack& v) { return v.chips; },
                        [](const bet::Reels& v) { return v.buy ? sat_mul(7, v.bet) : v.bet; },
                        [](const bet::Row& v) { return pct_price(reelrow::row_cost_percent(v.feature), v.bet); },
                        [](const bet::Dragon& v) { return v.bet; },
                        [](const bet::DragonPlus& v) {
                          // A plain spin costs the bet itself; other features are priced by
                          // dragon::feature_price.
                          return v.feature == Feature::spin ? v.bet : dragon::feature_price(v.bet, v.feature);
                        },
                        [](const bet::Remaster& v) { return remaster::cost(v.machine, v.bet, v.feature, v.ante); },
                    },
                    b);
}

}  // namespace qev::poker::casino
