/*
 * Checks roulette stakes, chooses the bots' bets, spins, pays and builds the table's view. Stakes
 * wait in a seat's chips until draw moves them into that round's outcome. The result feeds back:
 * draw updates history and a bot's bet_mult, and bot_stake reads both for later bets. Bots draw
 * from bot_stream while the spin has its own stream keyed by room_seed, so the bots' choices can't
 * shift the number.
 */
#include "poker/tables/rlroom.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/chips.hpp"
#include "poker/tables/draw_room_impl.hpp"

namespace qev::poker::tables {
namespace {

namespace rl = casino::roulette;
namespace spot = requests::spot;
using requests::Spot;

// The table limit of a spot kind is max(base, k × (max_bet / 20)), at most
// max_bet; the bases are the one-player limits.
constexpr std::uint64_t kLimitSteps[] = {1, 2, 3, 4, 6, 12, 12, 20, 20, 20, 20, 20, 20};

}  // namespace

std::uint64_t RlRoom::total(const std::vector<Chip>& chips) {
  std::uint64_t sum = 0;
  // Saturates instead of wrapping, so a huge stake can't add up to a small one.
  for (const Chip& c : chips) sum = sat_add(sum, c.chips);
  return sum;
}

Check RlRoom::check_limits(const std::vector<Chip>& chips, std::uint64_t min_bet, std::uint64_t max_bet) {
  // Tested first, which also bounds the pairwise comparison below.
  if (chips.size() > kMostChips) return fail(fmt::format("that's chips on {} places: {} at most", chips.size(), kMostChips));
  for (std::size_t i = 0; i < chips.size(); ++i) {
    const Chip& c = chips[i];
    if (Check ok = casino::check_spot(c.spot); !ok) return ok;
    for (std::size_t j = 0; j < i; ++j)
      if (chips[j].spot == c.spot) return fail(std::string("the same place twice"));
    // The table is indexed by the spot's position in the Spot variant, so its entries must follow
    // the order of the alternatives. With max_bet 1,000,000 and a factor of 2, step is 100,000. A
    // max_bet under 20 makes step 0 and leaves the base limit, still capped at max_bet.
    const std::uint64_t step = sat_mul(kLimitSteps[c.spot.index()], max_bet / 20);
    const std::uint64_t limit = std::min(std::max(rl::spot_limit(c.spot), step), max_bet);
    if (c.chips < min_bet || c.chips > limit)
      return fail(fmt::format("{} here is {} to {}", casino::describe_spot(c.spot), min_bet, limit));
  }
  return {};
}

std::uint64_t RlRoom::think_time(double base, const BotProfile& profile, FairStream& stream) {
  return wait_time(stream, base, profile, 600, 11'000);
}

std::uint8_t RlRoom::lucky_number(std::string_view name) {
  std::uint32_t h = 7;
  // Wraps modulo 2^32, and the cast makes bytes above 127 count the same whether char is signed or
  // not. "Ace" hashes to 274172, which gives 2.
  for (const char c : name) h = h * 31 + static_cast<std::uint8_t>(c);
  return static_cast<std::uint8_t>(h % 37);
}

std::string_view RlRoom::style_text(std::uint8_t table_style) {
  static constexpr std::string_view kStyles[] = {
      "even money on red or black, pressing after a win",
      "the least on a dozen and a column",
      "straight up on its lucky number and its neighbours on the wheel",
      "sprays corners and splits, and its lucky number",
      "the last number again, and the colour that's due",
  };
  // Styles above 4 share the last text, just as they share the default case in bot_stake.
  return kStyles[std::min<std::size_t>(table_style, 4)];
}

std::vector<Chip> RlRoom::fallback_stake() const { return {Chip{Spot(spot::Red{}), min_bet}}; }

std::vector<Chip> RlRoom::bot_stake(const RlSeat& s) {
  FairStream& r = bot_stream;
  const BotProfile& profile = *s.profile;
  // Drawn before the style is looked at, so a random bet style uses up its draw even where the
  // table style ignores the factor.
  const std::uint64_t h = bet_factor(s, r);
  const std::uint64_t m = max_bet / 20;
  // Same formula as in check_limits; if the two drift apart, bots' bets get refused. With max_bet
  // 1,000,000, m is 50,000 and the split, corner and even caps are 100,000, 200,000 and 1,000,000.
  auto cap = [&](std::uint64_t base, std::uint64_t k) { return std::min(std::max(base, sat_mul(k, m)), max_bet); };
  // Clamping to a cap below the least gives the cap; the limits check then
  // turns the bot to the least on red.
  auto clamp = [&](std::uint64_t x, std::uint64_t c) { return std::min(std::max(x, min_bet), c); };
  const std::uint64_t split_cap = cap(50'000, 2), corner_cap = cap(100'000, 4), even_cap = cap(500'000, 20);
  std::vector<Chip> chips;
  // A place already covered is left as it is, so repeated picks can't pile up past its cap.
  auto lay = [&](Spot where, std::uint64_t amount) {
    for (const Chip& c : chips)
      if (c.spot == where) return false;
    chips.push_back(Chip{std::move(where), amount});
    return true;
  };
  switch (profile.table_style) {
    case 0:
      chips.push_back(Chip{r.below(2) == 0 ? Spot(spot::Red{}) : Spot(spot::Black{}), clamp(sat_mul(h, min_bet), even_cap)});
      break;
    case 1: {
      const auto d = static_cast<std::uint8_t>(r.below(3));
      const auto c = static_cast<std::uint8_t>(r.below(3));
      chips.push_back(Chip{Spot(spot::Dozen{d}), min_bet});
      chips.push_back(Chip{Spot(spot::Column{c}), min_bet});
      break;
    }
    case 2: {
      const auto it = std::find(rl::WHEEL.begin(), rl::WHEEL.end(), s.lucky);
      const std::size_t p = static_cast<std::size_t>(it - rl::WHEEL.begin());
      // p + 36 is one pocket back without going below zero: for p = 0 the pockets are 36, 0 and 1.
      // The lucky number must be on the wheel, or p would point past its end.
      for (const std::size_t at : {(p + 36) % 37, p, (p + 1) % 37})
        chips.push_back(Chip{Spot(spot::Straight{rl::WHEEL[at]}), min_bet});
      break;
    }
    case 3: {
      // Two to four tries; a repeated place lays nothing, so fewer bets may result.
      const std::uint32_t tries = 2 + r.below(3);
      const std::uint64_t stake = sat_mul(std::min<std::uint64_t>(h, 3), min_bet);
      for (std::uint32_t t = 0; t < tries; ++t) {
        // a runs from 1 to 32. A multiple of 3 ends its row on the layout and can't start a
        // corner, so it takes a split with the row below, at most 30 with 33.
        const auto a = static_cast<std::uint8_t>(r.below(32) + 1);
        if (a % 3 == 0)
          lay(Spot(spot::Split{a, static_cast<std::uint8_t>(a + 3)}), clamp(stake, split_cap));
        else
          lay(Spot(spot::Corner{a}), clamp(stake, corner_cap));
      }
      chips.push_back(Chip{Spot(spot::Straight{s.lucky}), min_bet});
      break;
    }
    default:
      if (!history.empty()) {
        const std::uint8_t n = history.back();
        chips.push_back(Chip{Spot(spot::Straight{n}), min_bet});
        // Bets against the last colour; a number that is_red denies leads to red.
        chips.push_back(Chip{rl::is_red(n) ? Spot(spot::Black{}) : Spot(spot::Red{}), clamp(sat_mul(h, min_bet), even_cap)});
      } else {
        chips.push_back(Chip{Spot(spot::Straight{0}), min_bet});
      }
      // May repeat a zero laid just above; the joining below merges them into one bet of twice
      // min_bet.
      if (r.below(3) == 0) chips.push_back(Chip{Spot(spot::Straight{0}), min_bet});
      break;
  }
  // Chips on one place join at the first; chips of nothing go.
  std::vector<Chip> joined;
  // check_limits refuses the same place twice, so duplicates have to be merged before the stake
  // gets there.
  for (Chip& c : chips) {
    auto it = std::find_if(joined.begin(), joined.end(), [&](const Chip& j) { return j.spot == c.spot; });
    if (it != joined.end())
      it->chips = sat_add(it->chips, c.chips);
    else
      joined.push_back(std::move(c));
  }
  std::erase_if(joined, [](const Chip& c) { return c.chips == 0; });
  return joined;
}

void RlRoom::draw([[maybe_unused]] std::uint64_t now, TickOutput& out) {
  // Seated humans who sent a seed count even without a stake in this spin.
  std::vector<SeedEntry> seeds = human_seeds([](const RlSeat&) { return true; });
  FairStream stream(room_seed(kLabel, server_seed, seeds, spin_no));
  // The draw picks a pocket, a position on the wheel, and WHEEL turns it into the number.
  const auto pocket = static_cast<std::uint8_t>(stream.below(37));
  const std::uint8_t number = rl::WHEEL[pocket];
  for (auto& s : seats) {
    if (!s) continue;
    const std::uint64_t staked = total(s->chips);
    // Clears the previous result so the view doesn't show it for a spin the seat sat out. A bot's
    // bet_mult is kept.
    if (staked == 0) {
      s->last_chips.reset();
      s->paid = 0;
      continue;
    }
    casino::outcome::Roulette o{.number = number, .pocket = pocket, .chips = std::move(s->chips)};
    // A moved-from vector has unspecified contents; clearing it makes the seat surely empty for
    // the next bets.
    s->chips.clear();
    for (const Chip& c : o.chips) {
      const std::uint64_t back = casino::covers(c.spot, number) ? sat_mul(c.chips, rl::spot_return(c.spot)) : 0;
      // Losing chips add a 0, so returns stays in step with chips index by index.
      o.returns.push_back(back);
      o.paid = sat_add(o.paid, back);
    }
    // Copied here because o is moved into the results further down.
    s->last_chips = o.chips;
    s->paid = o.paid;
    if (s->bot) {
      // Only a return above the whole stake doubles the factor, up to 8; getting just the stake
      // back resets it to 1. Bots then skip the credit and the result entry.
      s->bet_mult = o.paid > staked ? std::min<std::uint64_t>(2 * s->bet_mult, 8) : 1;
      continue;
    }
    if (o.paid > 0) credit(out, s->player, o.paid);
    out.results.emplace_back(result::Roulette{s->player, std::move(o)});
  }
  history.push_back(number);
  while (history.size() > kHistory) history.pop_front();
  // Records the spin number, commitment and seeds that keyed this spin, so it must come before
  // spin_no moves on.
  last = RlReveal{.spin = spin_no,
                .commit = commit,
                .house = server_seed,
                .seeds = std::move(seeds),
                .number = number,
                .pocket = pocket};
  ++spin_no;
}

// The viewer's name affects only my_seat; the rest of the view is the same for everyone.
RlView RlRoom::view(std::string_view viewer, std::uint64_t now) const {
  RlView v{.id = id,
           .name = name,
           .min_bet = min_bet,
           .max_bet = max_bet,
           .stage = round_stage(stage),
           .ms_left = ms_left(now),
           .spin_no = spin_no,
           .commit = commit,
           .last = last,
           .history = {history.begin(), history.end()},
           .my_seat = seat_of(viewer)};
  for (const auto& s : seats) {
    if (!s) {
      // Empty seats get a default entry, so an index in the view equals the seat number.
      v.seats.emplace_back();
      continue;
    }
    v.seats.push_back(RlSeatView{.player = s->player,
                                 .name = s->name,
                                 .bot = s->bot,
                                 .level = s->look.level,
                                 .frame = s->look.frame,
                                 .chips = s->chips,
                                 .ready = s->ready,
                                 .last_chips = s->last_chips.value_or(std::vector<Chip>{}),
                                 .paid = s->paid,
                                 .style = std::string(s->bot ? style_text(s->profile->table_style) : "")});
  }
  return v;
}

// Instantiates the shared room's members for roulette here, where draw_room_impl.hpp is included.
template class DrawRoom<RlRoom, RlSeat, std::vector<Chip>, msg::Rl>;

}  // namespace qev::poker::tables
