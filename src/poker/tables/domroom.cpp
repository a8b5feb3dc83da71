/*
 * Runs one domino table through a cycle of idle, ready window, hand and results pause, moved on by
 * members' calls and by tick. Chips put up wait in the seat until start_hand copies them into the
 * hand's own player list; from then on that list decides who is paid, so a member can leave his
 * seat mid-hand. step is the hub of a hand: it either settles a finished hand or sets turn_at for
 * the next mover, and both play_move and at_turn_deadline apply a move and then call it. Credits
 * and fresh views go out through TickOutput.
 */
#include "poker/tables/domroom.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/casino/chips.hpp"

namespace qev::poker::tables {
namespace {

namespace dom = casino::domino;
using dom::DomMove;

// The name a fill-in bot plays a member's seat under for one hand.
constexpr std::string_view kFillInName = "Bot";

// The double case is tested first, since either single test would match it too and name only half
// of the bonus. Whatever is neither WentOut nor Blocked gets the fold text, so this is for
// finished hands only.
std::string title(const dom::Over& over) {
  if (const auto* w = std::get_if<dom::WentOut>(&over)) {
    if (w->capicua && w->chiva) return "¡Capicúa y Chiva!";
    if (w->capicua) return "¡Capicúa!";
    if (w->chiva) return "¡Chiva!";
    return "¡Dominó!";
  }
  if (const auto* b = std::get_if<dom::Blocked>(&over)) return b->winners.size() >= 2 ? "Tranque: a tie" : "Tranque";
  return "Folded to a double";
}

bool contains(const std::vector<DomMove>& moves, const DomMove& m) {
  return std::find(moves.begin(), moves.end(), m) != moves.end();
}

}  // namespace

// The ante is raised to at least 1 because start_hand divides by it.
DomRoom::DomRoom(std::uint64_t id_, std::string_view name_, Kind kind_, std::uint64_t ante_,
                 [[maybe_unused]] std::uint64_t now, OsRandom& random)
    : Frame(id_, name_, kSeats, random), ante(std::max<std::uint64_t>(ante_, 1)), kind(kind_) {}

DomRow DomRoom::lobby_entry() const {
  return DomRow{.id = id,
                .name = name,
                .kind = kind,
                .ante = ante,
                .people = people(),
                .bots = bots(),
                .playing = round.has_value()};
}

msg::Dom DomRoom::watch(std::string_view who, std::uint64_t now) {
  watchers.insert(std::string(who));
  return msg::Dom{view(who, now)};
}

// Stays true for a seat whose member has left mid-hand, which keeps others out of it until the
// hand ends. The range test must come before the cast, which would turn 256 into seat 0.
bool DomRoom::in_hand(std::size_t seat) const { return round && seat < kSeats && player_at(static_cast<std::uint8_t>(seat)); }

// Searches by seat number because a position in players is not a seat: a solo hand of seats 0 and
// 3 holds them at positions 0 and 1.
const DomPlayer* DomRoom::player_at(std::uint8_t seat) const {
  if (!round) return nullptr;
  for (const DomPlayer& p : round->players)
    if (p.seat == seat) return &p;
  return nullptr;
}

// The pointer dies with the round, so it can't be used after step, which may end the hand.
DomPlayer* DomRoom::player_at(std::uint8_t seat) {
  return const_cast<DomPlayer*>(static_cast<const DomRoom*>(this)->player_at(seat));
}

Answer<TickOutput> DomRoom::sit(std::string_view player, std::string_view display, SeatLook look, std::size_t seat,
                                std::uint64_t now) {
  if (Check c = check_sit(player, seat, in_hand(seat)); !c) return fail(c.error());
  seat_human(seat, player, display, std::move(look));
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput DomRoom::leave(std::string_view player_, std::uint64_t now) {
  TickOutput out;
  const std::string player(player_);
  const auto seat = seat_of(player);
  if (!seat) return out;
  if (!round) {
    if (seats[*seat]->escrow > 0) credit(out, player, seats[*seat]->escrow);
    seats[*seat].reset();
  } else {
    // His chips stay in the hand; the server plays his tiles from now on.
    seats[*seat].reset();
    const DomPlayer* p = player_at(*seat);
    // If it was his turn, the wait is cut short so that the next tick plays for him; otherwise the
    // table would sit out the rest of his time.
    if (p && !p->bot && p->name == player && dom::seat_to_act(round->hand) == *seat) round->turn_at = now;
  }
  view_for(now, out);
  return out;
}

Answer<TickOutput> DomRoom::ready(std::string_view player, std::uint64_t chips, const Seed& seed, std::uint64_t now) {
  if (round) return fail(std::string("a hand's being played: you're in the next"));
  const std::uint64_t most = sat_mul(ante, 8);
  if (chips < ante || chips > most)
    return fail(fmt::format("this table's ante is {}; put up {} to {}", ante, ante, most));
  DomSeat* s = human(player);
  if (!s) return fail(std::string(kSitFirst));
  if (s->ready) return fail(std::string("you're in the next hand already"));
  s->escrow = chips;
  s->ready = true;
  s->has_seed = true;
  s->seed = seed;
  s->idle_rounds = 0;
  // The first member to get ready opens the window. During the results pause the chips are only
  // stored, and tick opens the window when the pause ends.
  if (stage == Stage::idle) {
    stage = Stage::betting;
    deadline = now + kWindowMs;
  }
  // Once no human is left to wait for, the window shrinks to 1.5 seconds. Taking the minimum keeps
  // a nearer deadline from being pushed back.
  if (stage == Stage::betting && every_human([](const DomSeat& x) { return x.ready; }))
    deadline = std::min(deadline, now + kCutMs);
  TickOutput out;
  view_for(now, out);
  return out;
}

Answer<TickOutput> DomRoom::play_move(std::string_view player, const DomMove& move, std::uint64_t now) {
  DomPlayer* p = nullptr;
  if (round)
    for (DomPlayer& q : round->players)
      if (!q.bot && q.name == player) p = &q;
  const bool doubling = move.kind == dom::kDouble;
  bool open = p != nullptr;
  if (open) {
    const dom::DomHand& h = round->hand;
    const auto to_act = dom::seat_to_act(h);
    // While a double is on offer, a seat other than the one to act may also answer it, but only by
    // accepting or folding.
    const bool answering =
        h.offer && dom::must_answer(h, p->seat) && (move.kind == dom::kAccept || move.kind == dom::kFold);
    // The cap belongs to the room and open_moves sees only the hand, so it is tested here: at
    // multiplier 2 with a cap of 2, a double would make 4 and is refused.
    open = !(doubling && 2 * static_cast<std::uint64_t>(h.mult) > round->cap) && to_act &&
           (*to_act == p->seat || answering) && contains(dom::open_moves(h), move);
  }
  if (!open) {
    if (doubling) return fail(std::string("the stake can't be doubled now (or not as far as everyone can cover)"));
    return fail(std::string("it isn't your turn, or that move isn't open"));
  }
  if (Check c = dom::play_tile(round->hand, p->seat, move); !c) return fail(c.error());
  p->away = false;
  TickOutput out;
  step(now, out);
  // When step ends the hand, end_hand has already sent the views and emptied round.
  if (round) view_for(now, out);
  return out;
}

Answer<TickOutput> DomRoom::add_bot(std::size_t seat, std::uint64_t now, OsRandom& random) {
  if (in_hand(seat)) return fail(std::string("after this hand"));
  if (Check c = check_free(seat); !c) return fail(c.error());
  DomSeat& s = seat_bot(seat, kWord, kDominoBotNames, random);
  s.boldness = static_cast<float>(random.below(100)) / 100.0f;
  s.ready = true;
  TickOutput out;
  view_for(now, out);
  return out;
}

Answer<TickOutput> DomRoom::remove_bot(std::size_t seat, std::uint64_t now) {
  if (in_hand(seat)) return fail(std::string("after this hand"));
  if (Check c = check_bot(seat); !c) return fail(c.error());
  seats[seat].reset();
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput DomRoom::tick(std::uint64_t now, OsRandom& random) {
  TickOutput out;
  switch (stage) {
    case Stage::idle: break;
    case Stage::betting:
      if (!any_human()) {
        stage = Stage::idle;
        view_for(now, out);
      } else if (now >= deadline) {
        start_hand(now, random, out);
      }
      break;
    case Stage::round:
      if (round && now >= round->turn_at) at_turn_deadline(now, out);
      break;
    case Stage::results:
      if (now < deadline) break;
      // The number and the server seed change only after the pause, so views sent during it still
      // carry the number and commit of the hand just played.
      ++round_no;
      reseed(random);
      reopen(now, std::any_of(seats.begin(), seats.end(), [](const auto& s) { return s && !s->bot && s->ready; })
                      ? kShortWindowMs
                      : kWindowMs);
      view_for(now, out);
      break;
  }
  return out;
}

// With no human seated the table goes idle, where tick does nothing; the next ready call sets a
// new deadline.
void DomRoom::reopen(std::uint64_t now, std::uint64_t window) {
  stage = any_human() ? Stage::betting : Stage::idle;
  deadline = now + window;
}

TickOutput DomRoom::close() {
  TickOutput out;
  // During a hand the same chips stand in both the seats and the player list. Only the list is
  // credited, which avoids paying twice and reaches members who have left.
  if (round) {
    for (const DomPlayer& p : round->players)
      if (!p.bot && p.escrow > 0) credit(out, p.name, p.escrow);
    round.reset();
    stage = Stage::idle;
  } else {
    for (const auto& s : seats)
      if (s && !s->bot && s->escrow > 0) credit(out, s->player, s->escrow);
  }
  for (auto& s : seats) {
    if (!s) continue;
    s->escrow = 0;
    s->ready = s->bot;
  }
  return out;
}

std::uint64_t DomRoom::chips_in_play(std::string_view who) const {
  if (round) {
    std::uint64_t sum = 0;
    for (const DomPlayer& p : round->players)
      if (!p.bot && p.name == who) sum = sat_add(sum, p.escrow);
    return sum;
  }
  const DomSeat* s = human(who);
  return s ? s->escrow : 0;
}

std::set<std::string, std::less<>> DomRoom::seated_names() const {
  std::set<std::string, std::less<>> names = Frame::seated_names();
  if (round)
    for (const DomPlayer& p : round->players)
      if (!p.bot) names.insert(p.name);
  return names;
}

std::optional<std::uint8_t> DomRoom::my_seat(std::string_view who) const {
  if (const auto seat = seat_of(who)) return seat;
  if (round)
    for (const DomPlayer& p : round->players)
      if (!p.bot && p.name == who) return p.seat;
  return std::nullopt;
}

std::uint64_t DomRoom::ms_left(std::uint64_t now) const {
  // During a hand the clock is turn_at; deadline still holds the end of the ready window.
  if (stage == Stage::round && round) return ms_until(round->turn_at, now);
  return Frame::ms_left(now);
}

DomView DomRoom::view(std::string_view viewer, std::uint64_t now) const {
  const std::optional<std::uint8_t> mine = my_seat(viewer);
  DomView v{.id = id,
            .name = name,
            .kind = kind,
            .ante = ante,
            .stage = static_cast<DomStage>(stage),
            .ms_left = ms_left(now),
            .round_no = round_no,
            .commit = commit,
            .hand = round ? std::optional(dom::hand_view(round->hand, mine)) : hand,
            .last = last,
            .result = result,
            .my_seat = mine,
            .cap = round ? round->cap : 8};
  for (const auto& s : seats) {
    if (!s) {
      v.seats.emplace_back();
      continue;
    }
    v.seats.push_back(DomSeatView{.player = s->player,
                                  .name = s->name,
                                  .bot = s->bot,
                                  .level = s->look.level,
                                  .frame = s->look.frame,
                                  .ready = s->ready,
                                  .escrow = s->escrow});
  }
  return v;
}

void DomRoom::view_for(std::uint64_t now, TickOutput& out) const {
  for (const std::string& who : seated_names()) Deliveries::to_player(out, who, msg::Dom{view(who, now)});
}

void DomRoom::start_hand(std::uint64_t now, OsRandom& random, TickOutput& out) {
  const bool anyone_ready =
      std::any_of(seats.begin(), seats.end(), [](const auto& s) { return s && !s->bot && s->ready; });
  // Returning before count_idle means that a window nobody joined counts against no one.
  if (!anyone_ready) {
    reopen(now, kWindowMs);
    view_for(now, out);
    return;
  }
  // Done before the table is filled, so that a seat freed here can go to a bot.
  for (const std::string& who : count_idle(kIdleLimit, [](const DomSeat& s) { return !s.ready; }))
    append(out, leave(who, now));

  // Fill the table: solo needs a second player, pairs all four.
  auto add_filler = [&](std::size_t seat) {
    DomSeat& s = seat_bot(seat, kWord, kDominoBotNames, random);
    s.boldness = static_cast<float>(random.below(100)) / 100.0f;
    s.ready = true;
  };
  if (kind == Kind::solo) {
    // Seated bots count as ready, so one ready member and one bot already make a hand and no
    // filler is added. If every seat is taken, none can be.
    const auto ready = std::count_if(seats.begin(), seats.end(), [](const auto& s) { return s && s->ready; });
    if (ready < 2) {
      const auto empty = std::find_if(seats.begin(), seats.end(), [](const auto& s) { return !s.has_value(); });
      if (empty != seats.end()) add_filler(static_cast<std::size_t>(empty - seats.begin()));
    }
  } else {
    for (std::size_t i = 0; i < seats.size(); ++i)
      if (!seats[i]) add_filler(i);
  }

  std::vector<DomPlayer> players;
  for (std::size_t i = 0; i < seats.size(); ++i) {
    const auto& s = seats[i];
    DomPlayer p;
    p.seat = static_cast<std::uint8_t>(i);
    if (s && s->ready) {
      p.name = s->player;
      p.bot = s->bot;
      p.escrow = s->bot ? 0 : s->escrow;
    } else if (s && kind == Kind::pairs) {
      // Pairs need all four places played, so a bot plays this hand for the member who isn't
      // ready; the seat itself stays his.
      p.name = bot_player(kWord, kFillInName);
      p.bot = true;
    } else {
      continue;
    }
    players.push_back(std::move(p));
  }
  if (players.size() < 2) {
    // A lone player would pay the rake with nobody to play: his chips stay
    // up for the next window.
    reopen(now, kWindowMs);
    view_for(now, out);
    return;
  }

  std::uint32_t cap = 8;
  // Rounds down what each member covers to 1, 2, 4 or 8 antes and keeps the lowest. With an ante
  // of 100, 750 chips cover 7 antes and give 4, 300 chips give 2, and the hand's cap is 2.
  for (const DomPlayer& p : players) {
    if (p.bot) continue;
    const std::uint64_t q = std::max<std::uint64_t>(p.escrow / ante, 1);
    const std::uint32_t level = q >= 8 ? 8 : q >= 4 ? 4 : q >= 2 ? 2 : 1;
    cap = std::min(cap, level);
  }
  std::vector<SeedEntry> seeds = human_seeds([](const DomSeat& s) { return s.ready; });
  std::vector<std::uint8_t> dealt;
  for (const DomPlayer& p : players) dealt.push_back(p.seat);
  // These values alone key the dealing stream, and end_hand reveals the seeds and the number
  // afterwards. Bots draw from a separate stream, so their choices can't shift the deal.
  FairStream stream(room_seed(kLabel, server_seed, seeds, round_no));
  dom::DomHand dealt_hand = dom::deal(kind, std::move(dealt), stream);
  round.emplace(DomRound{.seeds = std::move(seeds),
                         .players = std::move(players),
                         .hand = std::move(dealt_hand),
                         .turn_at = now,
                         .bots = FairStream(random.seed()),
                         .pending = std::nullopt,
                         .cap = cap});
  result.reset();
  stage = Stage::round;
  step(now, out);
  if (round) view_for(now, out);
}

DomMove DomRoom::choose(float boldness, bool never_double) {
  const dom::DomHand& h = round->hand;
  const float chance = static_cast<float>(round->bots.below(1000)) / 1000.0f;
  DomMove m = dom::bot_move(h, boldness, chance);
  // At multiplier 2 with a cap of 2 a double is out of reach, so the bot chooses again with the
  // same chance on a copy where doubling is closed. The real hand keeps its multiplier.
  if (m.kind == dom::kDouble && (never_double || 2 * static_cast<std::uint64_t>(h.mult) > round->cap)) {
    dom::DomHand closed = h;  // at ×8 doubling is not open
    closed.mult = 8;
    m = dom::bot_move(closed, boldness, chance);
  }
  return m;
}

// Called after the deal and after each move. While a member is awaited pending stays empty; for a
// bot or a member who left it holds the move already chosen. In both cases tick acts once turn_at
// is reached.
void DomRoom::step(std::uint64_t now, TickOutput& out) {
  if (!round) return;
  dom::DomHand& h = round->hand;
  if (!std::holds_alternative<dom::Playing>(h.over)) {
    end_hand(now, out);
    return;
  }
  round->pending.reset();
  const auto to_act = dom::seat_to_act(h);
  if (!to_act) return;
  const std::uint8_t s = *to_act;
  const DomPlayer* p = player_at(s);
  // A member who left is still in players, so holds is asked whether he has his seat before the
  // table waits for him.
  bool wait = p && !p->bot && holds(s, p->name);
  // An offer is also left open for another member who may answer it, even if the seat to act has
  // nobody to wait for.
  if (!wait && h.offer)
    for (const DomPlayer& q : round->players)
      wait = wait || (!q.bot && dom::must_answer(h, q.seat) && holds(q.seat, q.name));
  if (wait) {
    round->turn_at = now + (p && p->away ? kAwayMoveMs : kMoveMs);
    return;
  }
  float boldness = 0.4f;  // a member who left
  double pace = DEFAULT_PROFILE.pace;
  if (p && p->bot) {
    if (is_bot(s)) {
      boldness = seats[s]->boldness;
      pace = seats[s]->profile->pace;
    } else {
      boldness = 0.5f;  // a fill-in for a member who is not in this hand
    }
  }
  const DomMove m = choose(boldness, false);
  const std::size_t w = dom::open_moves(h).size();
  // More choice means a longer think, up to six moves. Three moves give 3 * 260 + 1000 = 1780 ms,
  // and with r at 0.5 and a pace of 1 that becomes 1.1 * 1780 = 1958 ms. A single move with r at 0
  // gives 490 ms, raised to 500.
  const double e = w >= 2 ? static_cast<double>(std::min<std::size_t>(w, 6) * 260 + 1000) : 700.0;
  const double r = static_cast<double>(round->bots.below(1000)) / 1000.0;
  const std::uint64_t think = clamp_ms((r * 0.8 + 0.7) * pace * e, 500, 6000);
  round->pending.emplace(s, m);
  round->turn_at = now + think;
}

void DomRoom::at_turn_deadline(std::uint64_t now, TickOutput& out) {
  dom::DomHand& h = round->hand;
  const auto to_act = dom::seat_to_act(h);
  if (!std::holds_alternative<dom::Playing>(h.over) || !to_act) {
    step(now, out);
    return;
  }
  const std::uint8_t s = *to_act;
  // A member whose time ran out is played carefully: boldness 0, no double.
  const DomMove m = round->pending && round->pending->first == s ? round->pending->second : choose(0.0f, true);
  round->pending.reset();
  // A member still seated gets only 3 seconds at his next turn, until a move of his own in
  // play_move clears the flag.
  if (DomPlayer* p = player_at(s); p && !p->bot) p->away = true;
  if (!dom::play_tile(h, s, m)) {
    // If the rules refuse the chosen move, the turn must still pass on: the first open move that
    // isn't a double is played, or a pass if there is none.
    DomMove fallback{.kind = dom::kPass};
    for (const DomMove& o : dom::open_moves(h)) {
      if (o.kind != dom::kDouble && o.kind != dom::kNoMove) {
        fallback = o;
        break;
      }
    }
    (void)dom::play_tile(h, s, fallback).ok();
  }
  step(now, out);
  if (round) view_for(now, out);
}

// h points into round, so everything is read from it before the reset at the end. The views go out
// after the reset, so they show the saved hand with its tiles open.
void DomRoom::end_hand(std::uint64_t now, TickOutput& out) {
  stage = Stage::results;
  deadline = now + kPauseMs;
  const dom::DomHand& h = round->hand;
  // Bots count in the pot at the full stake. With an ante of 100, multiplier 2 and four players,
  // the stake is 200, the pot 800 and the rake 24; two winners share 776, so 388 each.
  const std::uint64_t stake = sat_mul(ante, h.mult);
  const std::uint64_t pot = sat_mul(stake, round->players.size());
  const std::uint64_t rake = casino::mul_div(pot, kRakeBp, 10'000);
  const std::vector<std::uint8_t> sides = dom::winning_sides(h);
  auto wins = [&](std::size_t i) {
    return std::find(sides.begin(), sides.end(), dom::side_of(h, i)) != sides.end();
  };
  std::uint64_t winners = 0;
  for (std::size_t i = 0; i < round->players.size(); ++i) winners += wins(i);
  const std::uint64_t share = winners ? (pot - rake) / winners : 0;
  std::uint64_t bonus_pct = 0;
  if (const auto* w = std::get_if<dom::WentOut>(&h.over)) bonus_pct = (w->capicua ? 50 : 0) + (w->chiva ? 100 : 0);
  DomResult res{.how = title(h.over), .pot = pot, .rake = rake, .bonus_pct = bonus_pct, .mult = h.mult};
  for (std::size_t i = 0; i < round->players.size(); ++i) {
    const DomPlayer& p = round->players[i];
    const bool won = wins(i);
    // The bonus comes on top of the share and takes nothing from the other winners: 388 with a
    // capicúa pays 388 + 194 = 582.
    const std::uint64_t paid = won ? sat_add(share, casino::mul_div(share, bonus_pct, 100)) : 0;
    if (won) res.winners.push_back(p.seat);
    res.paid.emplace_back(p.seat, paid);
    if (p.bot) continue;
    // Only the final stake is lost or won: of 500 put up at a stake of 200, 300 comes back besides
    // any winnings. The minimum keeps the subtraction below from wrapping.
    const std::uint64_t wagered = std::min(stake, p.escrow);
    const std::uint64_t back = sat_add(paid, p.escrow - wagered);
    if (back > 0) credit(out, p.name, back);
    out.results.emplace_back(result::Domino{
        p.name, casino::outcome::Domino{.wagered = wagered, .paid = paid, .won = won, .how = res.how, .mult = h.mult}});
  }
  hand = dom::hand_view(h, std::nullopt);
  // Filled here because tick calls reseed after the pause, and the reveal needs the server seed
  // and commit this hand was dealt with.
  DomReveal reveal{.round = round_no,
                   .commit = commit,
                   .house = server_seed,
                   .seeds = round->seeds,
                   .kind = h.kind,
                   .seats = h.seats,
                   .over = dom::over_by_seat(h)};
  for (const dom::LogEntry& e : h.log)
    reveal.moves.emplace_back(e.seat, DomMove{.kind = e.kind, .tile = requests::Tile{e.a, e.b}});
  last = std::move(reveal);
  result = std::move(res);
  for (auto& s : seats) {
    if (!s) continue;
    s->escrow = 0;
    s->has_seed = false;
    s->ready = s->bot;
  }
  round.reset();
  view_for(now, out);
}

}  // namespace qev::poker::tables
