/*
 * Settles roulette chips: a draw picks a pocket, the wheel turns it into a number, and each chip
 * is paid by whether its spot covers that number. The return and limit tables are read by the
 * spot's variant index, so their order must match the order of the spot kinds. Neither the spin
 * nor the cover test checks that a spot exists on the layout, so chips should pass check_spot
 * first.
 */
#include "poker/casino/roulette.hpp"

#include <algorithm>

#include <fmt/format.h>
#include "poker/casino/chips.hpp"
#include "poker/casino/overload.hpp"

namespace qev::poker::casino {
namespace {

namespace spot = requests::spot;

bool on_layout(const Spot& s) {
  return qev::visit(Overload{
                        [](const spot::Straight& v) { return v.n <= 36; },
                        [](const spot::Split& v) {
                          // Zero borders only 1, 2 and 3, and has to be given as a.
                          if (v.a == 0) return v.b >= 1 && v.b <= 3;
                          // The smaller number comes first. 4/7 are neighbours across rows and 4/5
                          // within one, but 3/4 is refused because 3 ends its row.
                          return v.a <= 36 && v.b <= 36 && (v.b == v.a + 3 || (v.b == v.a + 1 && v.a % 3 != 0));
                        },
                        [](const spot::Street& v) { return v.row <= 11; },
                        [](const spot::Corner& v) { return v.a >= 1 && v.a <= 32 && v.a % 3 != 0; },
                        [](const spot::Line& v) { return v.row <= 10; },
                        [](const spot::Column& v) { return v.c <= 2; },
                        [](const spot::Dozen& v) { return v.d <= 2; },
                        [](const auto&) { return true; },
                    },
                    s);
}

}  // namespace

namespace roulette {

bool is_red(unsigned number) { return std::find(kRed.begin(), kRed.end(), number) != kRed.end(); }

const char* colour(unsigned number) {
  // Tested first, since 0 is not in the red list and would otherwise come out black.
  if (number == 0) return "green";
  return is_red(number) ? "red" : "black";
}

std::uint64_t spot_return(const Spot& spot) { return kReturns[spot.index()]; }

std::uint64_t spot_limit(const Spot& spot) { return kSpotLimits[spot.index()]; }

outcome::Roulette spin(std::span<const Chip> chips, FairStream& stream) {
  outcome::Roulette out;
  // The draw is a position on the wheel, not the number: pocket 1 is number 32.
  out.pocket = static_cast<std::uint8_t>(stream.below(37));
  out.number = WHEEL[out.pocket];
  out.chips.assign(chips.begin(), chips.end());
  out.returns = bet_payouts(chips, out.number);
  // The returns include the stake, so paid is the gross amount that comes back, not the profit.
  for (const std::uint64_t r : out.returns) out.paid = sat_add(out.paid, r);
  return out;
}

// Keeps one entry per chip, with 0 for a loser, so results line up with the chips by index. Ten
// chips on the 17/20 split bring back 180 when 17 comes up.
std::vector<std::uint64_t> bet_payouts(std::span<const Chip> chips, unsigned number) {
  std::vector<std::uint64_t> out;
  out.reserve(chips.size());
  for (const Chip& chip : chips) {
    out.push_back(covers(chip.spot, number) ? sat_mul(chip.chips, spot_return(chip.spot)) : 0);
  }
  return out;
}

}  // namespace roulette

Check check_spot(const Spot& spot) {
  if (on_layout(spot)) return {};
  return fail(fmt::format("there's no such bet on the layout ({})", requests::spot_detail_text(spot)));
}

std::string describe_spot(const Spot& s) {
  // Turns the zero-based fields into the numbers printed on the table: street row 0 reads 1-3, and
  // dozen 1 reads 13-24.
  return qev::visit(
      Overload{
          [](const spot::Straight& v) { return fmt::format("{} straight up", v.n); },
          [](const spot::Split& v) { return fmt::format("the {}/{} split", v.a, v.b); },
          [](const spot::Street& v) { return fmt::format("the {}-{} street", 3 * v.row + 1, 3 * v.row + 3); },
          [](const spot::Corner& v) { return fmt::format("the {}/{}/{}/{} corner", v.a, v.a + 1, v.a + 3, v.a + 4); },
          [](const spot::Line& v) { return fmt::format("the {}-{} line", 3 * v.row + 1, 3 * v.row + 6); },
          [](const spot::Column& v) { return fmt::format("column {}", v.c + 1); },
          [](const spot::Dozen& v) { return fmt::format("{}-{}", 12 * v.d + 1, 12 * v.d + 12); },
          [](const spot::Red&) { return std::string("red"); },
          [](const spot::Black&) { return std::string("black"); },
          [](const spot::Odd&) { return std::string("odd"); },
          [](const spot::Even&) { return std::string("even"); },
          [](const spot::Low&) { return std::string("1-18"); },
          [](const spot::High&) { return std::string("19-36"); },
      },
      s);
}

bool covers(const Spot& s, unsigned n) {
  // Zero wins only on its own number and on splits that include it, which is why the outside spots
  // have lower bounds. For a column, n >= 1 also keeps n - 1 from wrapping: 4,294,967,295 is
  // divisible by 3, so 0 would count as the first column.
  return qev::visit(
      Overload{
          [n](const spot::Straight& v) { return n == v.n; },
          [n](const spot::Split& v) { return n == v.a || n == v.b; },
          [n](const spot::Street& v) { return n >= 3u * v.row + 1 && n <= 3u * v.row + 3; },
          [n](const spot::Corner& v) { return n == v.a || n == v.a + 1u || n == v.a + 3u || n == v.a + 4u; },
          [n](const spot::Line& v) { return n >= 3u * v.row + 1 && n <= 3u * v.row + 6; },
          [n](const spot::Column& v) { return n >= 1 && n <= 36 && (n - 1) % 3 == v.c; },
          [n](const spot::Dozen& v) { return n >= 12u * v.d + 1 && n <= 12u * v.d + 12; },
          [n](const spot::Red&) { return roulette::is_red(n); },
          [n](const spot::Black&) { return n >= 1 && n <= 36 && !roulette::is_red(n); },
          [n](const spot::Odd&) { return n % 2 == 1 && n <= 36; },
          [n](const spot::Even&) { return n >= 2 && n <= 36 && n % 2 == 0; },
          [n](const spot::Low&) { return n >= 1 && n <= 18; },
          [n](const spot::High&) { return n >= 19 && n <= 36; },
      },
      s);
}

}  // namespace qev::poker::casino
