/*
 * Checks a player's craps layout and settles rolls against it, without keeping any state of its
 * own. check_bets is the gate for a changed layout, and settle doesn't repeat its tests. A roll
 * draws two dice and passes them to settle, which reads the stakes from the incoming game and
 * makes its changes in a copy. Each decided bet becomes one line, and the roll's totals are summed
 * from those lines. Line bets follow the point, place and hardway bets act only while a point is
 * on, and the field and the two "any" bets last a single roll.
 */
#include "poker/casino/craps.hpp"

#include <fmt/format.h>

#include "poker/casino/chips.hpp"

namespace qev::poker::casino::craps {

// Together with odds_win, each limit lets full odds win six times the pass line: 3 x 2, 4 x 3/2
// and 5 x 6/5. Any number other than 4, 5, 9 or 10 falls through to 5.
std::uint64_t odds_times(std::uint8_t point) {
  if (point == 4 || point == 10) return 3;
  if (point == 5 || point == 9) return 4;
  return 5;
}

namespace {

// The win of a pass odds bet when the point is made (true odds).
std::uint64_t odds_win(std::uint8_t point, std::uint64_t stake) {
  // The result is the win alone; settle adds the stake back. Fractions are dropped: 7 on a point
  // of 5 wins 21 / 2 = 10, and 7 on 6 wins 42 / 5 = 8.
  if (point == 4 || point == 10) return sat_mul(stake, 2);
  if (point == 5 || point == 9) return mul_div(stake, 3, 2);
  return mul_div(stake, 6, 5);
}

// The win of a lay odds bet on a seven-out (true odds against the point).
std::uint64_t lay_win(std::uint8_t point, std::uint64_t stake) {
  // The ratios of odds_win turned over: 7 laid against 5 wins 14 / 3 = 4, and against 6 it wins 35
  // / 6 = 5.
  if (point == 4 || point == 10) return stake / 2;
  if (point == 5 || point == 9) return mul_div(stake, 2, 3);
  return mul_div(stake, 5, 6);
}

// The win without the stake, because a winning place bet stays up. A stake of 10 wins 18 on 4, 14
// on 5 and 70 / 6 = 11 on 6.
std::uint64_t place_win(std::uint8_t n, std::uint64_t stake) {
  if (n == 4 || n == 10) return mul_div(stake, 9, 5);
  if (n == 5 || n == 9) return mul_div(stake, 7, 5);
  return mul_div(stake, 7, 6);
}

std::uint64_t hard_win(std::uint8_t n, std::uint64_t stake) { return sat_mul(stake, n == 4 || n == 10 ? 7 : 9); }

// Appends a line for each bet above 0 that the roll decides.
struct Lines {
  // Refers to settle's own record, so every line has to be added before that record is moved out.
  outcome::Craps& out;
  void add(std::string label, std::uint64_t stake, bool won, std::uint64_t returned) {
    if (stake == 0) return;
    out.decided.push_back({std::move(label), stake, won, returned});
  }
};

}  // namespace

std::uint64_t total_staked(const CrapsBets& b) {
  std::uint64_t sum = 0;
  // A bet left out of this list and the two loops would escape the table limit. Saturating keeps
  // huge amounts from wrapping round to a small total that passes it.
  for (std::uint64_t v : {b.pass, b.pass_odds, b.dont_pass, b.dont_odds, b.field, b.any_seven, b.any_craps})
    sum = sat_add(sum, v);
  for (std::uint64_t v : b.place) sum = sat_add(sum, v);
  for (std::uint64_t v : b.hard) sum = sat_add(sum, v);
  return sum;
}

bool is_empty(const CrapsBets& bets) { return total_staked(bets) == 0; }

// The argument is a position in the number list, not the number itself; at() throws
// std::out_of_range past the end.
std::string place_label(std::size_t i) { return fmt::format("Place {}", kPlaceNumbers.at(i)); }
std::string hard_label(std::size_t i) { return fmt::format("Hard {}", kHardNumbers.at(i)); }

std::vector<std::pair<std::string, std::uint64_t>> place_labels(const CrapsBets& bets) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (std::size_t i = 0; i < bets.place.size(); ++i) out.emplace_back(place_label(i), bets.place[i]);
  return out;
}

std::vector<std::pair<std::string, std::uint64_t>> hard_labels(const CrapsBets& bets) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (std::size_t i = 0; i < bets.hard.size(); ++i) out.emplace_back(hard_label(i), bets.hard[i]);
  return out;
}

Check check_bets(const CrapsGame& game, const CrapsBets& next) {
  if (total_staked(next) > kTableMost) return fail(fmt::format("the most on the table at once is {}", kTableMost));
  if (game.point) {
    const std::uint8_t p = *game.point;
    // The pass stake is frozen both ways here, while its odds may still move within their limit.
    if (next.pass != game.bets.pass) return fail(std::string("the pass line can't be changed once there's a point"));
    if (next.pass_odds > sat_mul(next.pass, odds_times(p)))
      return fail(fmt::format("odds on {} go up to {} times the pass line", p, odds_times(p)));
    if (next.dont_pass > game.bets.dont_pass)
      return fail(std::string("don't pass goes down before the come-out roll"));
    // Measured against the new don't pass stake, so lowering that can force the lay odds down too:
    // a cut from 100 to 50 leaves room for 300.
    if (next.dont_odds > sat_mul(next.dont_pass, 6)) return fail(std::string("lay odds go up to 6 times don't pass"));
  } else {
    if (next.pass_odds > 0) return fail(std::string("odds go behind the pass line once there's a point"));
    if (next.dont_odds > 0) return fail(std::string("lay odds go behind don't pass once there's a point"));
  }
  return {};
}

std::array<std::uint8_t, 2> roll_dice(FairStream& stream) {
  std::array<std::uint8_t, 2> dice;
  dice[0] = static_cast<std::uint8_t>(stream.below(6) + 1);
  dice[1] = static_cast<std::uint8_t>(stream.below(6) + 1);
  return dice;
}

std::pair<CrapsGame, outcome::Craps> settle(const CrapsGame& game, std::uint8_t d1, std::uint8_t d2) {
  const unsigned s = d1 + d2;
  CrapsGame next = game;
  CrapsBets& after = next.bets;
  outcome::Craps out{.dice = {d1, d2}, .point_before = game.point, .before = game.bets};
  Lines lines{out};
  const CrapsBets& b = game.bets;

  if (!game.point) {
    if (s == 7 || s == 11) {
      // For line bets `returned` includes the stake, so 100 on the pass line brings back 200 and
      // the bet leaves the layout.
      lines.add("Pass line", b.pass, true, sat_mul(b.pass, 2));
      lines.add("Don't pass", b.dont_pass, false, 0);
      after.pass = after.dont_pass = 0;
    } else if (s == 2 || s == 3) {
      lines.add("Pass line", b.pass, false, 0);
      lines.add("Don't pass", b.dont_pass, true, sat_mul(b.dont_pass, 2));
      after.pass = after.dont_pass = 0;
    } else if (s == 12) {
      lines.add("Pass line", b.pass, false, 0);  // don't pass stands on 12
      // Don't pass gets no line and isn't cleared, so it rides into the next roll.
      after.pass = 0;
    } else {
      // Only 4, 5, 6, 8, 9 and 10 get this far, which are the points the odds functions are
      // written for.
      next.point = static_cast<std::uint8_t>(s);
    }
  } else {
    const std::uint8_t p = *game.point;
    if (s == p || s == 7) {
      const bool made = s == p;
      lines.add("Pass line", b.pass, made, made ? sat_mul(b.pass, 2) : 0);
      lines.add("Odds", b.pass_odds, made, made ? sat_add(b.pass_odds, odds_win(p, b.pass_odds)) : 0);
      lines.add("Don't pass", b.dont_pass, !made, made ? 0 : sat_mul(b.dont_pass, 2));
      lines.add("Lay odds", b.dont_odds, !made, made ? 0 : sat_add(b.dont_odds, lay_win(p, b.dont_odds)));
      after.pass = after.pass_odds = after.dont_pass = after.dont_odds = 0;
      next.point.reset();
      // A made point adds one, stopping at UINT32_MAX instead of wrapping, and a seven-out sets 0.
      // Rolls that decide no point leave the streak alone.
      next.streak = made ? (game.streak == UINT32_MAX ? game.streak : game.streak + 1) : 0;
    }
    // This runs even when the roll has just made the point, so a 6 that makes the point also pays
    // Place 6.
    for (std::size_t i = 0; i < kPlaceNumbers.size(); ++i) {
      const std::uint8_t n = kPlaceNumbers[i];
      const std::uint64_t stake = b.place[i];
      if (stake == 0) continue;
      if (s == n) {
        // Only the win is returned: 30 on Place 6 brings 35, and the 30 stays on the layout,
        // counted in `kept`.
        lines.add(place_label(i), stake, true, place_win(n, stake));
        out.kept = sat_add(out.kept, stake);
      } else if (s == 7) {
        lines.add(place_label(i), stake, false, 0);
        after.place[i] = 0;
      }
    }
    for (std::size_t i = 0; i < kHardNumbers.size(); ++i) {
      const std::uint8_t n = kHardNumbers[i];
      const std::uint64_t stake = b.hard[i];
      if (stake == 0) continue;
      // With Hard 6 up, 3 and 3 wins, while 4 and 2 or any 7 loses.
      if (s == n && d1 == d2) {
        lines.add(hard_label(i), stake, true, hard_win(n, stake));
        out.kept = sat_add(out.kept, stake);
      } else if (s == n || s == 7) {
        lines.add(hard_label(i), stake, false, 0);
        after.hard[i] = 0;
      }
    }
  }

  const bool field_wins = s == 2 || s == 3 || s == 4 || s == 9 || s == 10 || s == 11 || s == 12;
  // The multiples include the stake: 10 brings back 20, or 30 on a 2 and 40 on a 12.
  const std::uint64_t field_times = s == 2 ? 3 : s == 12 ? 4 : 2;
  lines.add("Field", b.field, field_wins, field_wins ? sat_mul(b.field, field_times) : 0);
  lines.add("Any seven", b.any_seven, s == 7, s == 7 ? sat_mul(b.any_seven, 5) : 0);
  const bool craps = s == 2 || s == 3 || s == 12;
  lines.add("Any craps", b.any_craps, craps, craps ? sat_mul(b.any_craps, 8) : 0);
  after.field = after.any_seven = after.any_craps = 0;

  std::uint64_t paid = 0;
  for (const CrapsLine& l : out.decided) {
    // Bets the roll leaves undecided don't count as wagered, and a place stake that stays up
    // counts again on each roll it wins.
    out.wagered = sat_add(out.wagered, l.stake);
    paid = sat_add(paid, l.returned);
  }
  // The cap applies to the whole roll; the single lines keep their uncapped amounts.
  out.paid = cap_payout(paid);
  out.point_after = next.point;
  out.after = after;
  out.streak = next.streak;
  return {std::move(next), std::move(out)};
}

std::pair<CrapsGame, outcome::Craps> roll(const CrapsGame& game, FairStream& stream) {
  const auto dice = roll_dice(stream);
  return settle(game, dice[0], dice[1]);
}

}  // namespace qev::poker::casino::craps
