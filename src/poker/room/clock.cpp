// The room's clock: the wait before a hand, the commitment and the seed
// window, the deal, each turn's deadline and time bank, what happens when a
// member lets the clock run out, the bots' actions and the Bomb Pot's
// automatic all-ins. Every deadline counts from the `now` the caller passed.
#include <algorithm>

#include "poker/bots/genius.hpp"
#include "poker/bots/think.hpp"
#include "poker/chips.hpp"
#include "poker/os_random.hpp"
#include "poker/room/room.hpp"
#include "poker/room/send.hpp"

namespace qev::poker {
namespace {

// A member who stood up during the hand is folded as soon as the turn is
// theirs at a moment the clock chooses (after the deal, after a timeout).
void fold_leavers(Room& room, std::uint64_t now_ms, TickOutput& out) {
  // Each fold may pass the turn to another leaver, so the loop runs until the turn reaches someone
  // staying, the hand ends or the engine refuses. The guard allows at most one fold per seat,
  // which bounds it in any case.
  for (std::size_t guard = 0; guard < room.seat_infos.size(); ++guard) {
    if (!room.hand_in_play() || !room.game.hand() || !room.game.hand()->to_act) return;
    const SeatIndex seat = *room.game.hand()->to_act;
    const SeatInfo* info = room.info(seat);
    if (!info || !info->leaving) return;
    if (!room.apply_action(seat, Act::fold, 0, now_ms, out).ok()) return;
  }
}

void commit(Room& room, std::uint64_t now_ms, OsRandom& random, TickOutput& out) {
  room::Committed c;
  // The number is used up here, so a hand that is called off later leaves a gap. The commitment
  // goes out before this window holds any seed.
  c.hand = room.next_hand++;
  c.server_seed = random.seed();
  c.commitment = fair::commit(c.server_seed);
  c.deadline_ms = sat_add(now_ms, room::kSeedWindowMs);
  room::send::shuffle(out, room.id, c.hand, c.commitment, room::kSeedWindowMs);
  room.phase = std::move(c);
}

void tick_idle(Room& room, std::uint64_t now_ms, OsRandom& random, TickOutput& out) {
  auto& idle = std::get<room::Idle>(room.phase);
  if (room.held) {
    idle.waiting = false;
    return;
  }
  // Falling below two players drops the wait entirely: when someone joins again, the full
  // kStartDelayMs runs from then, not what was left of it.
  if (room.game.playable_seats().size() < 2) {
    idle.waiting = false;
  } else if (!idle.waiting) {
    idle.waiting = true;
    idle.start_at_ms = sat_add(now_ms, room::kStartDelayMs);
  } else if (now_ms >= idle.start_at_ms) {
    commit(room, now_ms, random, out);
  }
}

// Deals the committed hand: the deck from the seeds, the seat list at the
// deal, the views taken before the deal, then the engine's first events.
void deal(Room& room, room::Committed c, std::uint64_t now_ms, TickOutput& out) {
  std::vector<Seed> seeds;
  seeds.reserve(c.seeds.size());
  // This one vector both shuffles the deck and is sent to the table, so the list published is
  // exactly the list used.
  for (const auto& [who, seed] : c.seeds) seeds.push_back(seed);
  const std::array<Card, 52> deck = fair::shuffle_deck(fair::deck_seed(c.server_seed, seeds, c.hand));
  room::send::seeds(out, room.id, c.hand, seeds);

  // Names and stacks are recorded before start_hand can change them. show_cards and close rely on
  // them to tell who held a seat that has since been freed.
  std::vector<std::optional<SeatAtDeal>> start_seats(room.game.seats().size());
  for (SeatIndex i = 0; i < start_seats.size(); ++i) {
    if (const Seat* s = room.game.seat(i)) start_seats[i] = SeatAtDeal{s->name, s->stack};
  }
  // Held apart until the hand has really started: an abandoned deal then sends no views, and a
  // good one sends them ahead of its first events.
  TickOutput snapshots;
  room.broadcast_views(snapshots);

  // The house takes a share only where members play members.
  const std::vector<SeatIndex> eligible = room.game.playable_seats();
  // Two members with three bots are raked, one member with four bots is not. The setting is
  // renewed before each start_hand, as the seats can change between hands.
  const auto members = std::count_if(eligible.begin(), eligible.end(),
                                     [&](SeatIndex s) { return !room::is_bot_name(room.game.seat(s)->name); });
  room.game.set_rake(!room.tourney && members >= 2);

  Result<EventLog, std::string> started = room.game.start_hand(c.hand, std::vector<Card>(deck.begin(), deck.end()));
  if (!started) return;  // abandoned: the table stays idle and starts over

  auto hand = std::make_unique<HandInPlay>(HandInPlay{
      .decision = std::nullopt,
      .seeds = std::move(seeds),
      .deck = std::vector<Card>(deck.begin(), deck.end()),
      .log = {},
      .start_seats = std::move(start_seats),
      .hand = c.hand,
      .server_seed = c.server_seed,
      .commitment = c.commitment,
      .button = room.game.button().value_or(0),
      .deadline_ms = now_ms,
      .bots = FairStream(fair::derive(c.server_seed, fair::kBotsLabel)),
      .bank_used = false,
  });
  // The phase must be Playing before advance runs, since advance returns at once without a hand in
  // play. The deadline set above holds only until advance meets a turn.
  room.phase = room::Playing{std::move(hand)};
  out.append(std::move(snapshots));
  room.advance(std::move(*started), now_ms, out);
}

void tick_committed(Room& room, std::uint64_t now_ms, TickOutput& out) {
  auto& committed = std::get<room::Committed>(room.phase);
  const std::vector<SeatIndex> eligible = room.game.playable_seats();
  const auto humans =
      static_cast<std::size_t>(std::count_if(eligible.begin(), eligible.end(), [&](SeatIndex s) { return room.is_human(s); }));
  // With three humans able to play, two seeds keep the window open and the third closes it at the
  // next tick. With bots alone the count is 0 and nothing is waited for. At the deadline the deal
  // goes ahead with the seeds it has.
  if (now_ms < committed.deadline_ms && committed.seeds.size() < humans) return;

  // Moved out first, because the next assignment destroys the Committed that the reference points
  // to. With the phase already Idle, the early returns here and in deal need no clean-up.
  room::Committed c = std::move(committed);
  room.phase = room::Idle{};
  if (eligible.size() < 2) return;
  deal(room, std::move(c), now_ms, out);
}

void bot_deadline(Room& room, SeatIndex seat, std::uint64_t now_ms, OsRandom& random, TickOutput& out) {
  // A fresh key serves a decision made now and the line that may follow.
  FairStream fresh(random.seed());
  HandInPlay& h = *room.hand_in_play();
  // Taking the decision out clears it, so it is applied once at most. h is not used after
  // apply_action, which can end the hand and replace the phase that owns it.
  std::optional<BotDecision> decided = std::exchange(h.decision, std::nullopt);
  // A decision counts only for the seat it was made for. Otherwise the bot decides now, and the
  // fold set first stands if it gets no view.
  if (!decided || decided->seat != seat) {
    decided = BotDecision{Act::fold, 0, seat, ChatTrigger::none};
    const SeatInfo& bot = *room.info(seat);
    if (std::optional<BotView> seen = bots::view_for_seat(room.game, seat)) {
      const BotView view = room.bot_view(std::move(*seen));
      const bots::Decision d = genius::decide(view, static_cast<Level>(bot.level), *bot.profile, fresh);
      decided = BotDecision{d.action, d.amount, seat, room::chat_trigger(view, d.action, d.amount)};
    }
  }
  if (!room.apply_action(seat, decided->kind, decided->amount, now_ms, out).ok()) {
    (void)room.apply_action(seat, Act::fold, 0, now_ms, out);
  } else if (decided->trigger != ChatTrigger::none) {
    room.bot_chat(seat, decided->trigger, now_ms, fresh, out);
  }
}

void human_deadline(Room& room, SeatIndex seat, std::uint64_t now_ms, TickOutput& out) {
  HandInPlay& h = *room.hand_in_play();
  SeatInfo* info = room.info(seat);
  const bool leaving = info && info->leaving;
  const bool tired = room.tourney && info && info->timeouts >= 2;
  const std::uint64_t bank = info ? info->time_bank_ms : 0;
  // The first expiry opens the bank instead of acting: with 20000 ms banked and now at 60000, the
  // new deadline is 80000. bank_used stays set for the rest of the turn, so the second expiry
  // falls through to the timeout below.
  if (!leaving && !tired && bank > 0 && !h.bank_used) {
    h.bank_used = true;
    h.deadline_ms = sat_add(now_ms, bank);
    room::send::clock(out, room.id, seat, bank, 0);
    return;
  }
  if (info) {
    if (!leaving && !tired) ++info->timeouts;
    if (!tired) info->time_bank_ms = 0;
  }
  const std::optional<Legal> legal = room.game.legal(seat);
  // A member who is staying checks when that is allowed, so running out of time need not cost the
  // hand; a leaver folds even then.
  const Act kind = legal && legal->can_check && !leaving ? Act::check : Act::fold;
  (void)room.apply_action(seat, kind, 0, now_ms, out);
  fold_leavers(room, now_ms, out);
}

void tick_playing(Room& room, std::uint64_t now_ms, OsRandom& random, TickOutput& out) {
  const HandInPlay& h = *room.hand_in_play();
  if (now_ms < h.deadline_ms || !room.game.hand() || !room.game.hand()->to_act) return;
  const SeatIndex seat = *room.game.hand()->to_act;
  if (room.bomb_live) {
    // The clock acts for members and bots alike. The first action the engine accepts ends the
    // tick, so fold is reached only when the other three are refused.
    for (const Act kind : {Act::all_in, Act::call, Act::check, Act::fold}) {
      if (room.apply_action(seat, kind, 0, now_ms, out).ok()) return;
    }
    return;
  }
  if (room.is_bot(seat)) {
    bot_deadline(room, seat, now_ms, random, out);
  } else {
    human_deadline(room, seat, now_ms, out);
  }
}

}  // namespace

TickOutput Room::tick(std::uint64_t now_ms, OsRandom& random) {
  TickOutput out;
  // The exchange empties the pending lists as they go out, so each entry is reported by one tick
  // only.
  out.cash = std::exchange(pending_cash, {});
  out.pairs = std::exchange(pending_pairs, {});
  out.eliminations = std::exchange(pending_eliminations, {});
  // The phase is chosen once, so a commitment made in this tick is dealt by a later one at the
  // earliest.
  if (std::holds_alternative<room::Idle>(phase)) {
    tick_idle(*this, now_ms, random, out);
    fold_leavers(*this, now_ms, out);
  } else if (std::holds_alternative<room::Committed>(phase)) {
    tick_committed(*this, now_ms, out);
    fold_leavers(*this, now_ms, out);
  } else {
    tick_playing(*this, now_ms, random, out);
  }
  return out;
}

Result<void, std::string> Room::apply_action(SeatIndex seat, Act kind, std::uint64_t amount, std::uint64_t now_ms,
                                             TickOutput& out) {
  // What is left of an opened bank is the time to its deadline: with a deadline of 80000, acting
  // at 73000 keeps 7000, and acting at 80000 or later keeps 0. This comes before the act because
  // advance clears bank_used and sets the next turn's deadline.
  if (const HandInPlay* h = hand_in_play(); h && h->bank_used && game.hand() && game.hand()->to_act == seat) {
    if (SeatInfo* i = info(seat)) i->time_bank_ms = sat_sub(h->deadline_ms, now_ms);
  }
  Result<EventLog, GameError> events = game.act(seat, kind, amount);
  if (!events) return fail(std::string(events.error().message()));
  advance(std::move(*events), now_ms, out);
  return {};
}

void Room::advance(EventLog events, std::uint64_t now_ms, TickOutput& out) {
  HandInPlay* h = hand_in_play();
  if (!h) return;
  std::uint64_t streets = 0;
  bool shown = false, ended = false;
  std::optional<SeatIndex> turn;
  h->log.reserve(h->log.size() + events.size());
  for (LoggedEvent& e : events) {
    if (e.only_seat) {
      const Seat* s = game.seat(*e.only_seat);
      // A private event goes to that seat's member alone, and to nobody for a bot, but it is
      // logged below either way.
      if (s && !room::is_bot_name(s->name)) room::send::event_to(out, s->name, id, h->hand, e.event);
    } else {
      room::send::event(out, id, h->hand, e.event);
    }
    if (std::holds_alternative<event::Street>(e.event)) ++streets;
    if (std::holds_alternative<event::Shown>(e.event)) shown = true;
    if (std::holds_alternative<event::HandEnded>(e.event)) ended = true;
    if (const auto* t = std::get_if<event::Turn>(&e.event)) turn = t->seat;
    h->log.push_back(std::move(e));
  }

  if (ended) {
    settle_hand(shown, now_ms, out);
    // A run-out's streets came all at once: give the table time to see them.
    auto* idle = std::get_if<room::Idle>(&phase);
    // Only this batch's streets count: an all-in before the flop that runs out three adds
    // kRunOutBaseMs plus three times kRunOutStreetMs, while a river dealt in an earlier batch adds
    // nothing.
    if (streets > 0 && idle && idle->waiting) {
      idle->start_at_ms = sat_add(idle->start_at_ms, room::kRunOutBaseMs + room::kRunOutStreetMs * streets);
    }
    return;
  }
  if (!turn) return;

  const SeatIndex seat = *turn;
  h->bank_used = false;
  h->decision.reset();
  SeatInfo* seat_info = info(seat);
  if (bomb_live) {
    std::uint64_t wait = room::kBombTurnMs + h->bots.below(room::kBombSpreadMs);
    if (game.hand() && game.hand()->actions.empty()) wait += room::kBombFirstTurnMs;
    h->deadline_ms = sat_add(now_ms, wait);
  } else if (is_human(seat)) {
    // A tournament member with two timeouts gets the short turn and no clock message, and
    // human_deadline will not open a bank for them.
    if (tourney && seat_info && seat_info->timeouts >= 2) {
      h->deadline_ms = sat_add(now_ms, room::kTiredTurnMs);
    } else {
      h->deadline_ms = sat_add(now_ms, room::kTurnMs);
      room::send::clock(out, id, seat, room::kTurnMs, seat_info ? seat_info->time_bank_ms : 0);
    }
  } else {
    std::optional<BotView> seen = bots::view_for_seat(game, seat);
    if (!seen) {
      h->decision = BotDecision{Act::fold, 0, seat, ChatTrigger::none};
      h->deadline_ms = sat_add(now_ms, room::kBotFallbackMs);
      return;
    }
    const BotView view = bot_view(std::move(*seen));
    const auto level = static_cast<Level>(seat_info->level);
    // The bot decides as its turn begins, and bot_deadline plays the result once the thinking time
    // is up. Both calls draw from h->bots, so swapping them would change the draws each one gets.
    const bots::Decision d = genius::decide(view, level, *seat_info->profile, h->bots);
    const std::uint64_t think = bots::think_time_ms(view, level, *seat_info->profile, d.action, d.amount, h->bots);
    h->decision = BotDecision{d.action, d.amount, seat, room::chat_trigger(view, d.action, d.amount)};
    h->deadline_ms = sat_add(now_ms, think);
  }
}

BotView Room::bot_view(BotView view) const {
  view.opponents.clear();
  // Every occupied seat gets an entry, the bot's own included. Statistics are found by name, and a
  // player without any gets an empty record.
  for (SeatIndex i = 0; i < game.seats().size(); ++i) {
    const Seat* s = game.seat(i);
    if (!s) continue;
    const auto known = action_stats.find(s->name);
    view.opponents.emplace_back(i, known == action_stats.end() ? ActionStats{} : known->second);
  }
  return view;
}

void Room::schedule_start(std::uint64_t now_ms) {
  auto* idle = std::get_if<room::Idle>(&phase);
  // A wait already running is kept, so a newcomer does not push the start back. held is not looked
  // at here: tick_idle clears the wait while it is set.
  if (!idle || idle->waiting || game.playable_seats().size() < 2) return;
  idle->waiting = true;
  idle->start_at_ms = sat_add(now_ms, room::kStartDelayMs);
}

}  // namespace qev::poker
