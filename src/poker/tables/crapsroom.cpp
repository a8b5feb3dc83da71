/*
 * Keeps the table moving through its stages: idle until a human sits, betting while the window is
 * open, results after a throw, then betting or idle again. Callers change seats and bets between
 * calls of tick, which compares the time with deadline and throw_at and starts roll when either is
 * reached; throw_dice starts the same roll early. Point, streak and shooter are shared by the
 * table, while chips on the layout sit in each seat's bets or, for players who went, in left_bets.
 * Chips going back to a player are written as credits into the TickOutput being returned, so a
 * caller must not drop one.
 */
#include "poker/tables/crapsroom.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "poker/chips.hpp"

namespace qev::poker::tables {
namespace {

namespace craps = casino::craps;

constexpr std::size_t kPlace6 = 2, kPlace8 = 3;  // in craps::kPlaceNumbers

// The hardway index of a point of 4, 6, 8 or 10.
std::optional<std::size_t> hard_index(std::uint8_t point) {
  for (std::size_t i = 0; i < craps::kHardNumbers.size(); ++i)
    if (craps::kHardNumbers[i] == point) return i;
  // A point of 5 or 9 ends here, and bot_bets then places no hardway for it.
  return std::nullopt;
}

}  // namespace

// A minimum and maximum of 0 become limits of 1 to 1. The initializer of max_bet reads min_bet, so
// min_bet has to stay declared first. The result, min_bet <= max_bet, is what std::clamp in
// bot_bets requires.
CrapsRoom::CrapsRoom(std::uint64_t id_, std::string_view name_, std::uint64_t minimum, std::uint64_t maximum,
                     [[maybe_unused]] std::uint64_t now, OsRandom& random)
    : Frame(id_, name_, kSeats, random), min_bet(std::max<std::uint64_t>(minimum, 1)),
      max_bet(std::max(maximum, min_bet)), bot_stream(random.seed()) {}

CrapsRow CrapsRoom::lobby_entry() const {
  return CrapsRow{.id = id,
                  .name = name,
                  .min_bet = min_bet,
                  .max_bet = max_bet,
                  .people = people(),
                  .bots = bots(),
                  .point = point};
}

msg::Craps CrapsRoom::watch(std::string_view who, std::uint64_t now) {
  watchers.insert(std::string(who));
  return msg::Craps{view(who, now)};
}

Answer<TickOutput> CrapsRoom::sit(std::string_view player, std::string_view display, SeatLook look,
                                  std::size_t seat, std::uint64_t now) {
  if (Check c = check_sit(player, seat, false); !c) return fail(c.error());
  seat_human(seat, player, display, std::move(look));
  // The first to sit at a table without a shooter gets the dice; later arrivals leave them where
  // they are.
  if (!shooter) shooter = static_cast<std::uint8_t>(seat);
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput CrapsRoom::leave(std::string_view player_, std::uint64_t now) {
  TickOutput out;
  const std::string player(player_);
  const auto seat = seat_of(player);
  if (!seat) return out;
  // A copy, because the reset on the next line destroys the seat and its bets.
  const CrapsBets bets = seats[*seat]->bets;
  seats[*seat].reset();
  std::uint64_t refund = craps::total_staked(bets);
  // With a point on, the pass line and its odds move to left_bets and only the rest is refunded.
  // With pass 10, odds 20 and field 5, 30 stays in play and 5 comes back. With no point everything
  // comes back.
  if (point && bets.pass > 0) {
    CrapsBets line{};
    line.pass = bets.pass;
    line.pass_odds = bets.pass_odds;
    left_bets.push_back({player, line});
    refund -= craps::total_staked(line);
  }
  if (refund > 0) credit(out, player, refund);
  // The seat is already empty here, so next_shooter cannot hand the dice back to the player who is
  // leaving.
  if (shooter == *seat) pass_dice(now);
  // When the last human goes, go_idle also returns the line just put into left_bets, in this same
  // output.
  if (!any_human()) go_idle(out);
  view_for(now, out);
  return out;
}

// Refusals come in a fixed order: no seat, craps rules, table limits. The result is the new total
// less the old one: going from 30 to 45 gives 15, from 30 to 10 gives -20.
Answer<std::int64_t> CrapsRoom::check_bets(std::string_view player, const CrapsBets& next) const {
  const CrapsSeat* s = human(player);
  if (!s) return fail(std::string(kSitFirst));
  if (Check c = craps::check_bets(craps::CrapsGame{.point = point, .bets = s->bets, .streak = streak}, next); !c)
    return fail(c.error());
  if (Check c = check_limits(next, min_bet, max_bet); !c) return fail(c.error());
  return signed_change(craps::total_staked(next), craps::total_staked(s->bets));
}

Answer<TickOutput> CrapsRoom::place_bets(std::string_view player, const CrapsBets& next, const Seed& seed,
                                         bool ready, std::uint64_t now) {
  Answer<std::int64_t> change = check_bets(player, next);
  if (!change) return fail(change.error());
  TickOutput out;
  // Only a decrease moves chips here: a change of -20 credits 20. An increase is not charged in
  // this function, so the caller has to account for it.
  if (*change < 0) credit(out, player, static_cast<std::uint64_t>(-*change));
  // Has to come before the seat is filled in, because open_betting clears every ready flag, and
  // before cut, which acts only in the betting stage.
  if (stage == Stage::idle) open_betting(now);
  CrapsSeat& s = *human(player);
  s.bets = next;
  s.has_seed = true;
  s.seed = seed;
  // Bets placed during the results pause stay on the layout, but this flag is cleared when the
  // next window opens.
  s.ready = ready;
  if (craps::total_staked(next) > 0) s.idle_rounds = 0;
  cut(now);
  view_for(now, out);
  return out;
}

Answer<TickOutput> CrapsRoom::throw_dice(std::string_view player, std::uint64_t now, OsRandom& random) {
  const auto seat = seat_of(player);
  if (!seat) return fail(std::string(kSitFirst));
  // An empty shooter also compares unequal to the seat, so nobody can throw while no one holds the
  // dice.
  if (shooter != *seat) return fail(std::string("it's someone else's turn with the dice"));
  if (stage != Stage::betting) return fail(std::string("the dice are on their way back to you"));
  TickOutput out;
  roll(now, random, out);
  return out;
}

Answer<TickOutput> CrapsRoom::add_bot(std::size_t seat, std::uint64_t now, OsRandom& random) {
  if (Check c = check_free(seat); !c) return fail(c.error());
  CrapsSeat& s = seat_bot(seat, kWord, kBotNames, random);
  s.bet_at = now + bot_wait(2200, *s.profile);
  if (!shooter) {
    shooter = static_cast<std::uint8_t>(seat);
    // Outside the betting stage no time is set here; open_betting sets it when the window opens.
    if (stage == Stage::betting) throw_at = std::min(deadline, now + bot_wait(9300, *s.profile));
  }
  TickOutput out;
  view_for(now, out);
  return out;
}

Answer<TickOutput> CrapsRoom::remove_bot(std::size_t seat, std::uint64_t now) {
  if (Check c = check_bot(seat); !c) return fail(c.error());
  // A bot's bets vanish with its seat, and nothing is credited for them.
  seats[seat].reset();
  if (shooter == seat) pass_dice(now);
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput CrapsRoom::tick(std::uint64_t now, OsRandom& random) {
  TickOutput out;
  switch (stage) {
    case Stage::idle:
      if (any_human()) {
        open_betting(now);
        view_for(now, out);
      }
      break;
    case Stage::betting:
      if (!any_human()) {
        go_idle(out);
        view_for(now, out);
        break;
      }
      // Bots whose time has come bet first, so their bets are sent out before a roll in the same
      // tick settles them.
      if (bots_bet(now, false)) view_for(now, out);
      if (now >= deadline || (throw_at && now >= *throw_at)) roll(now, random, out);
      break;
    case Stage::round: break;
    case Stage::results:
      if (now < deadline) break;
      // The new stream must be in place before open_betting, which draws the bots' waiting times
      // from it.
      bot_stream = FairStream(random.seed());
      if (any_human())
        open_betting(now);
      else
        go_idle(out);
      view_for(now, out);
      break;
  }
  return out;
}

std::uint64_t CrapsRoom::chips_in_play(std::string_view who) const {
  std::uint64_t sum = 0;
  if (const CrapsSeat* s = human(who)) sum = craps::total_staked(s->bets);
  // A player who left and sat down again can have chips in both places, and one name can have
  // several entries, so all are added up.
  for (const LeftBets& e : left_bets)
    if (e.name == who) sum = sat_add(sum, craps::total_staked(e.bets));
  return sum;
}

CrapsBets CrapsRoom::left_for(std::string_view who) const {
  CrapsBets out{};
  for (const LeftBets& e : left_bets) {
    if (e.name != who) continue;
    out.pass = sat_add(out.pass, e.bets.pass);
    out.pass_odds = sat_add(out.pass_odds, e.bets.pass_odds);
  }
  return out;
}

Check CrapsRoom::check_limits(const CrapsBets& bets, std::uint64_t min_bet, std::uint64_t max_bet) {
  std::vector<std::pair<std::string, std::uint64_t>> lines = {{"The pass line", bets.pass},
                                                              {"Don't pass", bets.dont_pass},
                                                              {"The field", bets.field},
                                                              {"Any seven", bets.any_seven},
                                                              {"Any craps", bets.any_craps}};
  for (auto& l : craps::place_labels(bets)) lines.push_back(std::move(l));
  for (auto& l : craps::hard_labels(bets)) lines.push_back(std::move(l));
  // An amount of 0 means no bet and passes. With limits 5 to 100, both 5 and 100 are accepted and
  // 3 is refused. The order of the list decides which refusal is given when several amounts are
  // outside.
  for (const auto& [label, amount] : lines)
    if (amount != 0 && (amount < min_bet || amount > max_bet))
      return fail(fmt::format("{} here is {} to {}", label, min_bet, max_bet));
  return {};
}

std::uint64_t CrapsRoom::bot_wait(double base, const BotProfile& profile) {
  return wait_time(bot_stream, base, profile, 500, 9000);
}

std::string_view CrapsRoom::style_text(std::uint8_t table_style) {
  static constexpr std::string_view kStyles[] = {
      "the pass line, with full odds",
      "the pass line, then places the 6 and 8",
      "flat on the pass line",
      "the field, the hardways and the long shots",
      "the dark side: don't pass, and a hunch the hard way",
  };
  // Styles above 4 share the last text, just as they fall into the default branch of bot_bets. The
  // order of the texts has to match the cases there.
  return kStyles[std::min<std::size_t>(table_style, 4)];
}

CrapsView CrapsRoom::view(std::string_view viewer, std::uint64_t now) const {
  // Of the current roll's seed only the commitment is shown; server_seed appears in last once its
  // roll is over. The fields my_seat and left depend on the viewer.
  CrapsView v{.id = id,
              .name = name,
              .min_bet = min_bet,
              .max_bet = max_bet,
              .stage = round_stage(stage),
              .ms_left = ms_left(now),
              .roll_no = roll_no,
              .commit = commit,
              .point = point,
              .streak = streak,
              .shooter = shooter,
              .last = last,
              .my_seat = seat_of(viewer),
              .left = left_for(viewer)};
  for (const auto& s : seats) {
    if (!s) {
      // An empty seat keeps its place in the list, so an index in v.seats is the seat number.
      v.seats.emplace_back();
      continue;
    }
    v.seats.push_back(CrapsSeatView{.player = s->player,
                                    .name = s->name,
                                    .bot = s->bot,
                                    .level = s->look.level,
                                    .frame = s->look.frame,
                                    .bets = s->bets,
                                    .ready = s->ready,
                                    .decided = s->last_roll ? s->last_roll->decided : std::vector<CrapsLine>{},
                                    .paid = s->last_roll ? s->last_roll->paid : 0,
                                    .style = std::string(s->bot ? style_text(s->profile->table_style) : "")});
  }
  return v;
}

void CrapsRoom::view_for(std::uint64_t now, TickOutput& out) const {
  // Each name needs a view of its own, because my_seat and left differ from one viewer to the
  // next.
  for (const std::string& who : seated_names()) Deliveries::to_player(out, who, msg::Craps{view(who, now)});
}

std::optional<std::uint8_t> CrapsRoom::next_shooter(std::size_t from) const {
  for (std::size_t k = 0; k < kSeats; ++k) {
    // Starts at `from` itself and wraps round: from seat 5 it looks at 0, 1, 2, 3, 4. As callers
    // pass the shooter's seat plus one, the old shooter comes last and keeps the dice when sitting
    // alone.
    const std::size_t i = (from + k) % kSeats;
    if (seats[i]) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

void CrapsRoom::open_betting(std::uint64_t now) {
  stage = Stage::betting;
  deadline = now + kWindowMs;
  for (auto& s : seats) {
    if (!s) continue;
    s->ready = false;
    if (s->bot) s->bet_at = now + bot_wait(2000, *s->profile);
  }
  // The shooter keeps the dice from window to window while the seat is filled; otherwise the
  // search goes on from the seat after it, or from seat 0 if there was no shooter.
  if (!shooter || !seats[*shooter]) shooter = next_shooter(shooter ? *shooter + 1 : 0);
  throw_at.reset();
  // Only a bot gets a throw time, never later than the deadline. A human shooter throws through
  // throw_dice or is overtaken by the deadline.
  if (shooter && seats[*shooter]->bot) throw_at = std::min(deadline, now + bot_wait(9300, *seats[*shooter]->profile));
}

void CrapsRoom::pass_dice(std::uint64_t now) {
  shooter = next_shooter(shooter ? *shooter + 1 : 0);
  // The streak starts again with a new shooter, while the point belongs to the table and is left
  // alone.
  streak = 0;
  throw_at.reset();
  if (stage == Stage::betting && shooter && seats[*shooter]->bot)
    throw_at = std::min(deadline, now + bot_wait(9300, *seats[*shooter]->profile));
}

void CrapsRoom::cut(std::uint64_t now) {
  if (stage != Stage::betting || !every_human([](const CrapsSeat& s) { return s.ready; })) return;
  // Both times can only move earlier. With everyone ready at 4000, a deadline of 15000 becomes
  // 6700 and a bot's throw at 9000 becomes 5200.
  deadline = std::min(deadline, now + kCutMs);
  if (throw_at) throw_at = std::min(*throw_at, now + kThrowCutMs);
  hurry_bots(now, 200, 200, [](const CrapsSeat& s) { return !s.ready; });
}

bool CrapsRoom::bots_bet(std::uint64_t now, bool force) {
  bool any = false;
  for (auto& s : seats) {
    // With force, bots whose time has not come bet too; roll uses this so that no bot misses the
    // throw.
    if (!s || !s->bot || s->ready || (!force && s->bet_at > now)) continue;
    any = true;
    const CrapsBets next = bot_bets(*s);
    const bool fits = craps::check_bets(craps::CrapsGame{.point = point, .bets = s->bets, .streak = streak}, next) &&
                      check_limits(next, min_bet, max_bet);
    if (fits) s->bets = next;
    // Set even when the bets did not fit and the old ones stayed, so the bot does not try again on
    // every tick of the window.
    s->ready = true;
  }
  return any;
}

CrapsBets CrapsRoom::bot_bets(const CrapsSeat& s) {
  FairStream& r = bot_stream;
  const BotProfile& profile = *s.profile;
  const std::uint64_t unit = bet_factor(s, r);
  // With limits 5 to 100, a unit of 3 gives 15, and a unit of 30 gives 150, held to 100.
  const std::uint64_t base = std::clamp(sat_mul(unit, min_bet), min_bet, max_bet);
  auto third = [&] { return r.below(3) == 0; };
  auto half = [&] { return r.below(2) == 0; };
  auto quarter = [&] { return r.below(4) == 0; };
  auto eighth = [&] { return r.below(8) == 0; };
  // Starts from the bets already on the layout, so whatever a style does not touch rides on to the
  // next roll.
  CrapsBets b = s.bets;
  switch (profile.table_style) {
    case 0:
      // A bot seated while the point is on has no pass line, so it takes no odds until it has bet
      // on a come-out.
      if (!point)
        b.pass = base;
      else if (b.pass > 0)
        b.pass_odds = sat_mul(b.pass, craps::odds_times(*point));
      break;
    case 1:
      if (!point) {
        b.pass = min_bet;
      } else {
        const std::uint64_t v = sat_mul(unit, min_bet);
        // Rounds up to a multiple of six, since place bets on 6 and 8 traditionally pay 7 to 6.
        // With unit 2 and min_bet 5, v is 10 and the place bet 12. Dividing first avoids the
        // overflow that adding 5 to v could cause.
        const std::uint64_t place = std::clamp(sat_mul(v / 6 + (v % 6 != 0), 6), min_bet, max_bet);
        b.place[kPlace6] = place;
        b.place[kPlace8] = place;
      }
      break;
    case 2:
      if (!point)
        b.pass = base;
      else if (b.pass > 0 && third())
        b.pass_odds = b.pass;
      break;
    case 3:
      if (!point) {
        b.pass = base;
        // Writing 0 takes down a bet left from an earlier roll, which b would otherwise carry
        // along.
        b.field = half() ? base : 0;
        b.any_craps = quarter() ? min_bet : 0;
      } else {
        b.field = third() ? 0 : base;
        if (const auto hard = hard_index(*point); hard && half()) b.hard[*hard] = min_bet;
        b.any_seven = eighth() ? min_bet : 0;
      }
      break;
    default: {
      // The hunch: Gale and Wren have the hard 4.
      const std::size_t hunch = profile.name.size() % 4;
      if (!point) {
        b.dont_pass = base;
        if (third()) b.hard[hunch] = min_bet;
      } else if (b.dont_pass > 0 && b.dont_odds == 0 && half()) {
        // A dont_pass of 10 gets odds of 60. Once they are laid the condition above fails, so they
        // are not laid again while they stand.
        b.dont_odds = sat_mul(b.dont_pass, 6);
      }
      break;
    }
  }
  return b;
}

void CrapsRoom::roll(std::uint64_t now, OsRandom& random, TickOutput& out) {
  bots_bet(now, true);
  // Only come-out rolls count: a point is the shooter's business.
  const bool come_out = !point;
  for (const std::string& who :
       count_idle(kIdleLimit, [&](const CrapsSeat& s) { return come_out && craps::total_staked(s.bets) == 0; }))
    append(out, leave(who, now));
  // If leave has just removed the last human, go_idle has already run once; the second run credits
  // nothing, because left_bets is empty by then.
  if (!any_human()) {
    go_idle(out);
    view_for(now, out);
    return;
  }

  std::vector<SeedEntry> seeds = human_seeds([](const CrapsSeat&) { return true; });
  FairStream stream(room_seed(kLabel, server_seed, seeds, roll_no));
  const auto dice = craps::roll_dice(stream);
  // Kept because point and streak are overwritten below, while every seat and every left bet must
  // be settled against the state before the throw.
  const std::optional<std::uint8_t> point_before = point;
  const std::uint32_t streak_before = streak;
  // Settling an empty layout gives the table's next point and streak whatever the players have
  // bet.
  const craps::CrapsGame table = craps::settle({.point = point, .bets = {}, .streak = streak}, dice[0], dice[1]).first;
  point = table.point;
  streak = table.streak;

  for (auto& s : seats) {
    if (!s) continue;
    if (craps::total_staked(s->bets) == 0) {
      // Without bets on this roll, the seat must not go on showing the result of an older one.
      s->last_roll.reset();
      continue;
    }
    auto [game, record] =
        craps::settle({.point = point_before, .bets = s->bets, .streak = streak_before}, dice[0], dice[1]);
    s->bets = game.bets;
    // Copied before the record is moved into the results further down.
    s->last_roll = record;
    if (s->bot) {
      // A bot that came out ahead doubles its multiplier up to 8 (1, 2, 4, 8, 8); otherwise it
      // drops to 1. A roll that decides nothing leaves it as it was.
      if (!record.decided.empty())
        s->bet_mult = record.paid > record.wagered ? std::min<std::uint64_t>(2 * s->bet_mult, 8) : 1;
      continue;
    }
    if (record.paid > 0) credit(out, s->player, record.paid);
    if (!record.decided.empty()) out.results.emplace_back(result::Craps{s->player, std::move(record)});
  }
  std::vector<LeftBets> still;
  for (LeftBets& e : left_bets) {
    auto [game, record] =
        craps::settle({.point = point_before, .bets = e.bets, .streak = streak_before}, dice[0], dice[1]);
    if (record.paid > 0) credit(out, e.name, record.paid);
    if (!record.decided.empty()) out.results.emplace_back(result::Craps{e.name, std::move(record)});
    // Bets not yet decided wait for the next roll. The name is moved last, after the credit and
    // the result have used it.
    if (!craps::is_empty(game.bets)) still.push_back({std::move(e.name), game.bets});
  }
  left_bets = std::move(still);

  // Taken before the roll number advances, the room is reseeded and the dice pass on, so it
  // describes the roll just made.
  last = CrapsReveal{.roll = roll_no,
                   .commit = commit,
                   .house = server_seed,
                   .seeds = std::move(seeds),
                   .dice = dice,
                   .point_before = point_before,
                   .point_after = point,
                   .shooter = shooter};
  ++roll_no;
  reseed(random);
  for (auto& s : seats) {
    if (!s) continue;
    s->ready = false;
    // A seed given for one roll is not marked as given for the next, though the bets themselves
    // stay.
    s->has_seed = false;
  }
  stage = Stage::results;
  deadline = now + kPauseMs;
  throw_at.reset();
  // Seven with a point on costs the shooter the dice: 3 and 4 after a point of 8, for example. A
  // come-out seven does not, hence point_before. The stage is already results, so pass_dice sets
  // no throw time.
  if (dice[0] + dice[1] == 7 && point_before) pass_dice(now);
  view_for(now, out);
}

void CrapsRoom::go_idle(TickOutput& out) {
  for (auto& s : seats) {
    if (!s) continue;
    // Cleared without a credit, so this may run only when no human is seated, as every caller
    // makes sure; a seated player's chips would be lost.
    s->bets = {};
    s->ready = false;
  }
  // Nobody is left to throw: the bets of players who went come back rather
  // than wait on a table that may never roll again.
  for (const LeftBets& e : left_bets)
    if (const std::uint64_t total = craps::total_staked(e.bets); total > 0) credit(out, e.name, total);
  // Emptied once credited, so that a second call cannot pay the same bets again.
  left_bets.clear();
  point.reset();
  streak = 0;
  stage = Stage::idle;
  throw_at.reset();
}

}  // namespace qev::poker::tables
