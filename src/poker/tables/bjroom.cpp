/*
 * Runs a blackjack table through its stages: idle, betting, round, results, and back to betting or
 * idle. Bets gather on the seats until tick finds the window over and calls deal, which copies the
 * bettors into round. From then on step only schedules the next move, through step_at and pending,
 * and either act or a later tick plays it; when the table is over, step calls end_round, which
 * pays and publishes the result. A person's chips are counted on the seat outside a round and in
 * the round's charged field during it, and refunds depend on that split.
 */
#include "poker/tables/bjroom.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "poker/chips.hpp"

namespace qev::poker::tables {
namespace {

namespace bjt = casino::bjtable;
namespace bj = casino::blackjack;

// What the round returned to a seat: its hands' returns, and 3 × the
// insurance when the dealer had a natural.
std::uint64_t seat_return(const bjt::BjSeat& s, bool dealer_blackjack) {
  std::uint64_t r = dealer_blackjack ? sat_mul(s.insurance, 3) : 0;
  for (const casino::BjHand& h : s.hands) r = sat_add(r, h.paid);
  return r;
}

// The table holds only the seats that were dealt in, so a position in it isn't a seat number and
// the seat has to be searched for. The pointer leads into the given vector and lasts only while
// that vector is left alone.
const bjt::BjSeat* find_seat(const std::vector<bjt::BjSeat>& seats, std::uint8_t seat) {
  for (const bjt::BjSeat& s : seats)
    if (s.seat == seat) return &s;
  return nullptr;
}

}  // namespace

// A minimum of 0 becomes 1, and a maximum below the minimum is raised to it. bot_bet relies on
// this order of the two, because std::clamp needs its lower bound to be no greater than its upper
// one.
BjRoom::BjRoom(std::uint64_t id_, std::string_view name_, std::uint64_t minimum, std::uint64_t maximum,
               [[maybe_unused]] std::uint64_t now, OsRandom& random)
    : Frame(id_, name_, kSeats, random), min_bet(std::max<std::uint64_t>(minimum, 1)),
      max_bet(std::max(maximum, min_bet)) {}

TableRow BjRoom::lobby_entry() const {
  return TableRow{.id = id, .name = name, .min_bet = min_bet, .max_bet = max_bet, .people = people(), .bots = bots()};
}

msg::Bj BjRoom::watch(std::string_view who, std::uint64_t now) {
  watchers.insert(std::string(who));
  return msg::Bj{view(who, now)};
}

Answer<TickOutput> BjRoom::sit(std::string_view player, std::string_view display, SeatLook look, std::size_t seat,
                               std::uint64_t now) {
  // Someone who left in mid-round stays in round->players while the seat itself is empty.
  // check_sit is told so, since that seat's cards are still being played.
  bool in_play = false;
  if (round)
    for (const BjPlayer& p : round->players) in_play = in_play || p.seat == seat;
  if (Check c = check_sit(player, seat, in_play); !c) return fail(c.error());
  seat_human(seat, player, display, std::move(look));
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput BjRoom::leave(std::string_view player_, std::uint64_t now) {
  TickOutput out;
  const std::string player(player_);  // the seat that holds this name is about to go
  const auto seat = seat_of(player);
  if (!seat) return out;
  if (stage == Stage::round && round) {
    bjt::BjTable& t = round->table;
    // A player in turn may hold several hands after a split, so standing repeats until the turn
    // passes on. If it isn't their turn, nothing is played here: holder will report the seat as
    // gone, and tick plays it when its turn comes. Chips already in the round stay there, and
    // end_round pays any return by name.
    while (t.phase != bj::kOver && t.turn < t.seats.size() && t.seats[t.turn].seat == *seat) {
      const BjAction m = t.phase == bj::kInsurance ? BjAction::no_insurance : BjAction::stand;
      if (!bjt::act(t, *seat, m)) break;
    }
  } else if (seats[*seat]->bet > 0) {
    credit(out, player, seats[*seat]->bet);
  }
  seats[*seat].reset();
  view_for(now, out);
  // The seat has to be empty before this call, so that holder no longer sees a person there.
  // Outside a round it does nothing.
  step(now, out);
  return out;
}

Answer<TickOutput> BjRoom::bet(std::string_view player, std::uint64_t chips, const Seed& seed, std::uint64_t now) {
  if (stage == Stage::round || stage == Stage::results) return fail(std::string("betting's closed: next round"));
  // A bet of 0 is a valid answer: it sits the round out but still counts as decided, so the others
  // needn't wait for it.
  if (chips != 0 && (chips < min_bet || chips > max_bet))
    return fail(fmt::format("bets here are {} to {}", min_bet, max_bet));
  BjSeat* s = human(player);
  if (!s) return fail(std::string(kSitFirst));
  if (s->decided) return fail(std::string("you've bet this round already"));
  s->bet = chips;
  s->decided = true;
  s->has_seed = true;
  s->seed = seed;
  // Answering with 0 leaves the count of idle rounds as it is; only a real stake clears it.
  if (chips > 0) s->idle_rounds = 0;
  // The first answer at an idle table opens the window at once instead of waiting for the next
  // tick.
  if (stage == Stage::idle) {
    stage = Stage::betting;
    deadline = now + kWindowMs;
  }
  cut(now);
  TickOutput out;
  view_for(now, out);
  return out;
}

Answer<TickOutput> BjRoom::act(std::string_view player, BjAction move, std::uint64_t now) {
  const auto seat = seat_of(player);
  if (!seat) return fail(std::string("you aren't sitting here"));
  if (stage != Stage::round || !round) return fail(std::string("there's no round being played"));
  // Priced before the move is played, because playing it can change the hand or the turn that the
  // price depends on. It is added to charged only once the table has accepted the move.
  const std::uint64_t cost = bjt::action_cost(round->table, move);
  if (Check c = bjt::act(round->table, *seat, move); !c) return fail(c.error());
  // A seat is in turn only for the participant who sits in it (nobody else
  // may take a participant's seat during the round).
  for (BjPlayer& p : round->players)
    if (p.seat == *seat && !p.bot) p.charged = sat_add(p.charged, cost);
  TickOutput out;
  step(now, out);
  // If step ended the round, end_round has sent the views already.
  if (stage == Stage::round) view_for(now, out);
  return out;
}

// Tells what a move would cost without playing it. No value means the move isn't open to this
// player now, which is different from a cost of 0. The turn is checked first, as allowed_actions
// answers for whichever seat is in turn.
std::optional<std::uint64_t> BjRoom::action_stake(std::string_view player, BjAction move) const {
  const auto seat = seat_of(player);
  if (!seat || stage != Stage::round || !round) return std::nullopt;
  const bjt::BjTable& t = round->table;
  if (t.phase == bj::kOver || t.turn >= t.seats.size() || t.seats[t.turn].seat != *seat) return std::nullopt;
  const std::vector<BjAction> open = bjt::allowed_actions(t);
  if (std::find(open.begin(), open.end(), move) == open.end()) return std::nullopt;
  return bjt::action_cost(t, move);
}

Answer<TickOutput> BjRoom::add_bot(std::size_t seat, std::uint64_t now, OsRandom& random) {
  if (Check c = check_free(seat); !c) return fail(c.error());
  BjSeat& s = seat_bot(seat, kWord, kBotNames, random);
  // The first bet comes 1500 to 5499 ms from now, in the tick that reaches that time.
  s.bet_at = now + 1500 + random.below(4000);
  TickOutput out;
  view_for(now, out);
  return out;
}

Answer<TickOutput> BjRoom::remove_bot(std::size_t seat, std::uint64_t now) {
  if (Check c = check_bot(seat); !c) return fail(c.error());
  if (stage == Stage::round) return fail(std::string("after this round"));
  seats[seat].reset();
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput BjRoom::tick(std::uint64_t now, OsRandom& random) {
  TickOutput out;
  switch (stage) {
    case Stage::idle:
      if (any_human()) {
        stage = Stage::betting;
        deadline = now + kWindowMs;
        view_for(now, out);
      }
      break;
    case Stage::betting: {
      bool any = false;
      for (auto& s : seats) {
        if (s && s->bot && !s->decided && s->bet_at <= now) {
          bot_bet(*s, random);
          any = true;
        }
      }
      if (any) {
        cut(now);
        view_for(now, out);
      }
      // With nobody but bots left, their bets are dropped and the table sleeps until a person sits
      // down.
      if (!any_human()) {
        clear_bets();
        stage = Stage::idle;
        view_for(now, out);
        break;
      }
      if (now < deadline) break;
      for (auto& s : seats)
        if (s && s->bot && !s->decided) bot_bet(*s, random);
      // Runs before the test for bettors, so that if the last person is removed here the table
      // goes idle. Only seats with no bet are counted, so leave has nothing to refund to them.
      for (const std::string& who : count_idle(kIdleLimit, [](const BjSeat& s) { return s.bet == 0; }))
        append(out, leave(who, now));
      const bool human_bettor = std::any_of(seats.begin(), seats.end(),
                                            [](const auto& s) { return s && !s->bot && s->bet > 0; });
      if (!human_bettor) {
        // Bots never play a round by themselves.
        clear_bets();
        // The round number and the seed stay as they are, since no cards were dealt from them.
        stage = any_human() ? Stage::betting : Stage::idle;
        deadline = now + kWindowMs;
        view_for(now, out);
        break;
      }
      deal(now, random, out);
      break;
    }
    case Stage::round: {
      if (!round || now < round->step_at) break;
      bjt::BjTable& t = round->table;
      const bjt::View v = bjt::view(t);
      if (t.phase == bj::kOver || !v.to_act) {
        step(now, out);
        break;
      }
      const std::uint8_t s = *v.to_act;
      BjAction m;
      // The holder is looked up again because the seat can have changed hands since step set the
      // timer. A pending move is used only if it was chosen for this same seat; otherwise one is
      // chosen afresh.
      const Holder h = holder(s);
      if (h == Holder::human)
        m = t.phase == bj::kInsurance ? BjAction::no_insurance : BjAction::stand;  // the member's time ran out
      else if (round->pending && round->pending->first == s)
        m = round->pending->second;
      else
        m = h == Holder::bot ? bjt::bot_action(v, seats[s]->profile->table_style) : abandoned_move(v);
      round->pending.reset();
      // A move that the table refuses is replaced by a stand, so that the turn can pass on.
      if (!bjt::act(t, s, m)) (void)bjt::act(t, s, BjAction::stand).ok();
      step(now, out);
      if (stage == Stage::round) view_for(now, out);
      break;
    }
    case Stage::results:
      if (now < deadline) break;
      // The old server_seed went out in the reveal, so a new one has to be in place, along with
      // the new round number, before betting opens.
      ++round_no;
      reseed(random);
      for (auto& s : seats) {
        if (!s || !s->bot) continue;
        const double wait = static_cast<double>(random.below(4200) + 900) * s->profile->pace;
        s->bet_at = now + static_cast<std::uint64_t>(wait);
      }
      stage = any_human() ? Stage::betting : Stage::idle;
      deadline = now + kWindowMs;
      view_for(now, out);
      break;
  }
  return out;
}

// Gives people back what they put in, as if the round had not been played. During a round that is
// charged, which includes doubles, splits and insurance and also covers players who have left;
// otherwise it is the bet on the seat.
TickOutput BjRoom::close() {
  TickOutput out;
  if (stage == Stage::round && round) {
    for (const BjPlayer& p : round->players)
      if (!p.bot && p.charged > 0) credit(out, p.name, p.charged);
    round.reset();
    stage = Stage::idle;
  } else {
    for (const auto& s : seats)
      if (s && !s->bot && s->bet > 0) credit(out, s->player, s->bet);
  }
  // Seat bets stay set through a round, so without this they would count as in play again after
  // the refund.
  clear_bets();
  return out;
}

// Follows the same split as close. A bet of 100 that was then doubled counts as 200 during the
// round, while the seat still says 100.
std::uint64_t BjRoom::chips_in_play(std::string_view who) const {
  if (stage == Stage::round && round) {
    std::uint64_t sum = 0;
    for (const BjPlayer& p : round->players)
      if (!p.bot && p.name == who) sum = sat_add(sum, p.charged);
    return sum;
  }
  const BjSeat* s = human(who);
  return s ? s->bet : 0;
}

BjAction BjRoom::bot_move(const bjt::BjTable& table, std::uint8_t style) {
  return bjt::bot_action(bjt::view(table), style);
}

// Finishes a hand whose player has gone, following basic strategy but never returning double_,
// split or insure. Those would need more chips, and tick plays moves without adding to charged. D
// therefore becomes a hit, and whatever is neither H nor D becomes a stand.
BjAction BjRoom::abandoned_move(const bjt::View& view) {
  if (view.phase == bj::kInsurance) return BjAction::no_insurance;
  if (!view.to_act) return BjAction::stand;
  for (const bjt::BjSeat& s : view.seats) {
    if (s.seat != *view.to_act) continue;
    const casino::BjHand& hand = s.hands[s.active];
    switch (bj::basic_strategy(hand.cards, view.dealer[0], false)) {
      case bj::Play::H:
      case bj::Play::D: return BjAction::hit;
      default: return BjAction::stand;
    }
  }
  return BjAction::stand;
}

BjView BjRoom::view(std::string_view viewer, std::uint64_t now) const {
  // During a round the clock shows the time to the next move, otherwise the time to the end of the
  // stage. Between rounds the last finished table stays visible through shown. The stage is
  // converted by number, so Stage and BjStage have to list their values in the same order.
  BjView v{.id = id,
           .name = name,
           .min_bet = min_bet,
           .max_bet = max_bet,
           .stage = static_cast<BjStage>(stage),
           .ms_left = round ? ms_until(round->step_at, now) : ms_left(now),
           .round_no = round_no,
           .commit = commit,
           .round = round ? std::optional(bjt::view(round->table)) : shown,
           .last = last,
           .my_seat = seat_of(viewer)};
  for (const auto& s : seats) {
    if (!s) {
      v.seats.emplace_back();
      continue;
    }
    v.seats.push_back(BjSeatView{.player = s->player,
                                 .name = s->name,
                                 .bot = s->bot,
                                 .level = s->look.level,
                                 .card_back = s->look.card_back,
                                 .frame = s->look.frame,
                                 .bet = s->bet,
                                 .decided = s->decided});
  }
  return v;
}

void BjRoom::view_for(std::uint64_t now, TickOutput& out) const {
  for (const std::string& who : seated_names()) Deliveries::to_player(out, who, msg::Bj{view(who, now)});
}

// Compares who was dealt in with who sits there now, and needs a round to be set. A person who
// left, a bot that was replaced and a seat that was never dealt in all come out as gone.
BjRoom::Holder BjRoom::holder(std::uint8_t seat) const {
  for (const BjPlayer& p : round->players) {
    if (p.seat != seat) continue;
    if (p.bot) return is_bot(seat) ? Holder::bot : Holder::gone;
    return holds(seat, p.name) ? Holder::human : Holder::gone;
  }
  return Holder::gone;
}

void BjRoom::step(std::uint64_t now, TickOutput& out) {
  if (stage != Stage::round || !round) return;
  bjt::BjTable& t = round->table;
  if (t.phase == bj::kOver) {
    end_round(now, out);
    return;
  }
  const bjt::View v = bjt::view(t);
  if (!v.to_act) return;
  // Drops a move chosen for an earlier turn before this one is timed.
  round->pending.reset();
  const std::uint8_t s = *v.to_act;
  const Holder h = holder(s);
  if (h == Holder::human) {
    round->step_at = now + kMoveMs;
    return;
  }
  const BotProfile& profile = h == Holder::bot ? *seats[s]->profile : DEFAULT_PROFILE;
  // The move is chosen now, not when it is played, because the thinking time depends on it. It
  // waits in pending until tick reaches step_at.
  const BjAction m = h == Holder::bot ? bjt::bot_action(v, profile.table_style) : abandoned_move(v);
  const std::uint64_t think = think_time(m, s, profile);
  round->pending.emplace(s, m);
  round->step_at = now + think;
}

void BjRoom::end_round(std::uint64_t now, TickOutput& out) {
  stage = Stage::results;
  deadline = now + kPauseMs;
  const bjt::BjTable& t = round->table;
  bjt::Results res = bjt::results(t);
  for (const BjPlayer& p : round->players) {
    const bjt::BjSeat* ts = find_seat(res.seats, p.seat);
    // A bot is neither paid nor booked. Its result only moves the multiplier that bot_bet uses for
    // style 2, which doubles up to 8 or falls back to 1.
    if (p.bot) {
      if (!is_bot(p.seat)) continue;
      BjSeat& s = *seats[p.seat];
      const bool won = ts && seat_return(*ts, res.dealer_blackjack) > ts->base;
      s.bet_mult = won ? std::min<std::uint64_t>(2 * s.bet_mult, 8) : 1;
      continue;
    }
    // The round's return is credited whole; the booked record caps its pay
    // like every capped game's.
    const std::uint64_t ret = ts ? seat_return(*ts, res.dealer_blackjack) : 0;
    if (ret > 0) credit(out, p.name, ret);
    if (auto o = bjt::seat_hands(res, p.seat)) out.results.emplace_back(result::Blackjack{p.name, std::move(*o)});
  }
  shown = bjt::view(t);
  // Parts of res are moved from here on, so this has to follow the loop above, which points into
  // res.seats and reads res for the booked hands.
  BjReveal reveal{.round = round_no,
                  .commit = commit,
                  .house = server_seed,
                  .seeds = round->seeds,
                  .bets = std::move(res.bases),
                  .dealer = std::move(res.dealer),
                  .seats = std::move(res.seats)};
  for (const bjt::LogEntry& e : res.log) reveal.actions.emplace_back(e.seat, e.action);
  last = std::move(reveal);
  clear_bets();
  // t refers into the round, so it has to be reset after the last use of t and before the views go
  // out, which then show the finished table and the pause.
  round.reset();
  view_for(now, out);
}

void BjRoom::cut(std::uint64_t now) {
  if (!every_human([](const BjSeat& s) { return s.decided; })) return;
  // The minimum means that a late answer can shorten the window but never lengthen it.
  deadline = std::min(deadline, now + kCutMs);
  hurry_bots(now, 250, 230, [](const BjSeat& s) { return !s.decided; });
}

void BjRoom::bot_bet(BjSeat& s, OsRandom& random) {
  static constexpr std::uint64_t kSmall[] = {1, 1, 2, 2, 3};
  static constexpr std::uint64_t kLarge[] = {5, 10, 10, 20, 25, 50};
  std::uint64_t factor = 1;
  switch (s.profile->bet_style) {
    case 1: factor = kSmall[random.below(5)]; break;
    case 2: factor = s.bet_mult; break;
    case 3: factor = kLarge[random.below(6)]; break;
    default: break;
  }
  // With min_bet 100 and max_bet 1000, a factor of 5 bets 500 and a factor of 25 is cut from 2500
  // to 1000. Repeated entries in the lists above are weights: 1 and 2 are each twice as likely as
  // 3.
  s.bet = std::clamp(sat_mul(factor, min_bet), min_bet, max_bet);
  s.decided = true;
}

// Credits nobody, so any chips a person has on a seat must be refunded or settled before this is
// called.
void BjRoom::clear_bets() {
  for (auto& s : seats) {
    if (!s) continue;
    s->bet = 0;
    s->decided = false;
    s->has_seed = false;
  }
}

void BjRoom::deal(std::uint64_t now, OsRandom& random, TickOutput& out) {
  std::vector<std::pair<std::uint8_t, std::uint64_t>> bettors;
  std::vector<BjPlayer> players;
  for (std::size_t i = 0; i < seats.size(); ++i) {
    const auto& s = seats[i];
    if (!s || s->bet == 0) continue;
    const auto seat = static_cast<std::uint8_t>(i);
    bettors.emplace_back(seat, s->bet);
    BjPlayer p;
    p.name = s->player;
    p.seat = seat;
    p.bot = s->bot;
    p.charged = s->bot ? 0 : s->bet;
    players.push_back(std::move(p));
  }
  std::vector<SeedEntry> seeds = human_seeds([](const BjSeat& s) { return s.bet > 0; });
  // Made before seeds is moved into the round. The thinking times draw on a separate stream, so
  // they can't shift the cards that come from this one.
  FairStream stream(room_seed(kLabel, server_seed, seeds, round_no));
  round.emplace(BjRound{.players = std::move(players),
                        .seeds = std::move(seeds),
                        .table = bjt::deal(std::move(bettors), std::move(stream)),
                        .step_at = now,
                        .bots = FairStream(random.seed()),
                        .pending = std::nullopt});
  stage = Stage::round;
  // The stage has to be round already, or step returns at once. It starts the first turn, or ends
  // the round straight away if the deal left the table over.
  step(now, out);
  if (stage == Stage::round) view_for(now, out);
}

std::uint64_t BjRoom::think_time(BjAction move, std::uint8_t seat, const BotProfile& profile) {
  const bjt::BjTable& t = round->table;
  FairStream& bots = round->bots;
  double base = 650;
  switch (move) {
    case BjAction::double_: base = 1900; break;
    case BjAction::split: base = 2200; break;
    case BjAction::insure:
    case BjAction::no_insurance: base = 1300; break;
    default: {
      bj::Total total{};
      if (t.turn < t.seats.size()) {
        const bjt::BjSeat& s = t.seats[t.turn];
        total = bj::hand_total(s.hands[s.active]);
      }
      const bool seven_up = t.dealer[0].rank() >= 5;  // Seven to Ace
      // Harder choices take longer. A hard 14 against a Nine gives 1700, the same hand against a
      // Five gives 1050, and a hard 20 keeps 650.
      if (total.soft && (total.total == 17 || total.total == 18))
        base = 1500;
      else if (!total.soft && total.total >= 12 && total.total <= 16 && seven_up)
        base = 1700;
      else if (total.total >= 12 && total.total <= 18)
        base = 1050;
      break;
    }
  }
  base *= profile.pace;
  const double u1 = uniform(bots);
  const double u2 = uniform(bots);
  // Two uniform draws make one normally distributed number, which the exponential below turns into
  // a factor around 1. With a base of 1050, z = 0 leaves 1050, z = 1 gives about 1446 and z = -1
  // about 762.
  const double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
  // A seat's first move of the round takes 400 to 1000 ms more.
  const bool first = std::none_of(t.log.begin(), t.log.end(), [&](const bjt::LogEntry& e) { return e.seat == seat; });
  const double extra = first ? 400.0 + 600.0 * uniform(bots) : 0.0;
  double think = std::exp(0.32 * z) * base + extra;
  const double u4 = uniform(bots);
  // One draw decides both exceptions, so a move is never both. A quick one replaces the time with
  // 420 to 800 ms, and a slow one adds 1500 to 4500 ms before the final clamp.
  if (u4 < 0.8 * profile.snap_chance())
    think = 420.0 + 380.0 * uniform(bots);
  else if (u4 > 1.0 - 0.7 * profile.slow_chance())
    think += 1500.0 + 3000.0 * uniform(bots);
  return clamp_ms(think, 400, 9000);
}

}  // namespace qev::poker::tables
