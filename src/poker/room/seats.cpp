// A player's place at the table: sitting down with a buy-in, standing up,
// topping up, sitting out, the straddle and muck preferences, acting,
// the time bank and watching; and the seat operations of tournaments.
#include <fmt/format.h>

#include "poker/chips.hpp"
#include "poker/msg/poker_msg.hpp"
#include "poker/msg/table.hpp"
#include "poker/room/room.hpp"
#include "poker/room/seat_rules.hpp"
#include "poker/room/send.hpp"
#include "proto/requests/poker/action.hpp"

namespace qev::poker {
namespace {

constexpr std::string_view kNotSeated = "you aren't sitting here";

// The cases follow the order of the alternatives in requests::Action, so reordering them there
// would turn one move into another. Only a raise carries an amount: a raise to 600 becomes {raise,
// 600}, a call {call, 0}.
std::pair<Act, std::uint64_t> engine_action(const requests::Action& action) {
  switch (action.index()) {
    case 0: return {Act::fold, 0};
    case 1: return {Act::check, 0};
    case 2: return {Act::call, 0};
    case 3: return {Act::raise, get<requests::action::Raise>(action).to};
    default: return {Act::all_in, 0};
  }
}

// Every sitting starts afresh: a full starting time bank of 30000 ms, no missed turns and no
// leaving mark, the last two from SeatInfo's defaults.
SeatInfo member_info(const SeatLook& look, std::string_view display) {
  SeatInfo i;
  i.card_back = look.card_back;
  i.frame = look.frame;
  i.xp_level = look.level;
  i.profile = &Room::profile_for(display);
  i.time_bank_ms = room::kTimeBankStartMs;
  i.level = room::kHumanLevel;
  return i;
}

}  // namespace

namespace room {

// Changes only the engine's seat. The callers, sit and seat_entrant, fill seat_infos themselves
// once this succeeds, so a refusal leaves the room's own records untouched.
Result<void, std::string> take_seat(Room& room, SeatIndex seat, std::string_view name, std::string_view display,
                                    std::uint64_t chips) {
  // A seat whose player stood up during the hand stays the hand's until it
  // is settled: a newcomer there would be charged for chips the other put in.
  if (room.game.player_at(seat) && !room.game.seat(seat)) {
    return fail(std::string("that seat's in the hand being played: after it"));
  }
  return room.game.sit(seat, std::string(name), std::string(display), chips);
}

std::uint64_t stack_at_stake(const Room& room, SeatIndex seat) {
  const Seat& s = *room.game.seat(seat);
  const HandInPlay* h = room.hand_in_play();
  // Each condition guards the next, and the name must match too, so a seat's present player is
  // never credited with the stack someone else was dealt in with. A player dealt in with 5000 is
  // reported at 5000 for the whole hand, whatever they have bet.
  if (h && room.game.player_at(seat) && seat < h->start_seats.size() && h->start_seats[seat] &&
      h->start_seats[seat]->name == s.name) {
    return h->start_seats[seat]->stack;
  }
  return s.stack;
}

}  // namespace room

Result<TickOutput, std::string> Room::sit(std::string_view who, std::string_view display, SeatIndex seat,
                                          std::uint64_t chips, const SeatLook& look, std::uint64_t now_ms) {
  if (tourney) return fail(std::string("this is a tournament table: register for the tournament to play"));
  // Both ends of the range are allowed: with limits of 2000 and 10000, exactly 2000 or 10000 is
  // accepted.
  if (chips < min_chips() || chips > max_chips()) {
    return fail(fmt::format("sit down with {} to {} chips", min_chips(), max_chips()));
  }
  if (auto taken = room::take_seat(*this, seat, who, display, chips); !taken) return fail(std::string(taken.error()));
  // Must follow the engine's acceptance and precede the views and the bot search, which read the
  // seat's info. Until it is set, the info slot doesn't describe the newcomer.
  seat_infos[seat] = member_info(look, display);
  watchers.emplace(who);

  TickOutput out;
  broadcast_views(out);

  // A bot may greet the newcomer; the stream is repeatable and decides
  // nothing but the greeting.
  std::vector<SeatIndex> bot_seats;
  // The newcomer has the human level by now, so they can't be picked to greet themselves.
  for (SeatIndex s = 0; s < seat_infos.size(); ++s) {
    if (is_bot(s)) bot_seats.push_back(s);
  }
  if (!bot_seats.empty()) {
    FairStream stream(fair::test_seed(now_ms ^ (seat << 48)));
    const SeatIndex greeter = bot_seats[stream.below(static_cast<std::uint32_t>(bot_seats.size()))];
    // The result is ignored because the greeting is optional: the chat gaps or maybe_say may keep
    // the bot quiet, and the player is seated all the same.
    bot_chat(greeter, ChatTrigger::sat_down, now_ms, stream, out);
  }
  // The newcomer may be the second player able to play, which is what an idle table waits for.
  schedule_start(now_ms);
  return out;
}

Result<TickOutput, std::string> Room::stand(std::string_view who, std::uint64_t now_ms) {
  if (tourney) return fail(std::string("in a tournament you play until you're out (sit out to be folded for)"));
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string(kNotSeated));
  // Only a player still in the hand has to stay. One who has folded, or wasn't dealt in, skips
  // this block and frees the seat at once.
  if (const HandPlayer* p = game.player_at(*seat); p && !p->folded) {
    if (!info(*seat)) seat_infos[*seat] = SeatInfo{};
    // Set before the fold below, since that fold can end the hand and settling it is what frees
    // the leavers' seats.
    info(*seat)->leaving = true;
    if (game.hand()->to_act == *seat) {
      const std::uint64_t hand = game.hand()->number;
      return act(who, hand, requests::Action(requests::action::Fold{}), now_ms);
    }
    // Out of turn nothing is sent yet: the seat stays occupied, and the mark has it folded when
    // its turn comes.
    return TickOutput{};
  }
  TickOutput out;
  release_seat(*seat, out);
  return out;
}

Result<TickOutput, std::string> Room::top_up(std::string_view who, std::uint64_t chips) {
  if (tourney) return fail(std::string("no adding chips in a tournament"));
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string(kNotSeated));
  // Holds for a folded player too, as the engine still lists them in the hand.
  if (game.player_at(*seat)) return fail(std::string("you can add chips between hands"));
  // The limit applies to the total, not to the added chips: with a most of 10000 and a stack of
  // 9500, 500 more is accepted and 600 refused. The saturating sum keeps a huge request from
  // wrapping to a small total that would pass.
  if (sat_add(game.seat(*seat)->stack, chips) > max_chips()) {
    return fail(fmt::format("you can have {} chips at this table at most", max_chips()));
  }
  if (auto added = game.add_chips(*seat, chips); !added) return fail(std::string(added.error()));
  TickOutput out;
  broadcast_views(out);
  return out;
}

Result<TickOutput, std::string> Room::sit_out(std::string_view who, bool out_) {
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string(kNotSeated));
  SeatInfo* i = info(*seat);
  // Two missed turns is the count from which a tournament seat is played for, so sitting out sets
  // it directly and coming back clears it. At other tables the engine's sitting_out flag does the
  // work, and the count is cleared either way.
  if (tourney) {
    // A tournament seat is never left out of a hand: it is played for, at
    // once, from its next turn.
    if (i) i->timeouts = out_ ? 2 : 0;
  } else {
    game.seat(*seat)->sitting_out = out_;
    if (i) i->timeouts = 0;
  }
  TickOutput out;
  broadcast_views(out);
  return out;
}

Result<void, std::string> Room::set_straddle(std::string_view who, bool on) {
  // Only switching it on is refused; switching it off is accepted in a tournament as well.
  if (tourney && on) return fail(std::string("there's no straddling in a tournament"));
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string(kNotSeated));
  game.seat(*seat)->straddle = on;
  return {};
}

Result<void, std::string> Room::muck(std::string_view who, bool on) {
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string(kNotSeated));
  game.seat(*seat)->muck = on;
  return {};
}

Result<TickOutput, std::string> Room::time_bank(std::string_view who, std::uint64_t now_ms) {
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string(kNotSeated));
  TickOutput out;
  HandInPlay* h = hand_in_play();
  SeatInfo* i = info(*seat);
  // A request out of turn, with an empty bank or made twice in one turn is no error: it returns an
  // empty output and leaves the clock alone.
  if (h && game.hand() && game.hand()->to_act == *seat && i && i->time_bank_ms > 0 && !h->bank_used) {
    h->bank_used = true;
    // The bank runs from now and replaces what was left of the turn: at 50000 with 30000 ms
    // banked, the deadline becomes 80000. The bank itself isn't reduced here.
    h->deadline_ms = sat_add(now_ms, i->time_bank_ms);
    room::send::clock(out, id, *seat, i->time_bank_ms, 0);
  }
  return out;
}

Result<TickOutput, std::string> Room::act(std::string_view who, std::uint64_t hand, const requests::Action& action,
                                          std::uint64_t now_ms) {
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string(kNotSeated));
  // The caller names the hand it means, so a late click for hand 7 can't act in hand 8.
  if (!game.hand() || game.hand()->number != hand) return fail(std::string("that hand is over"));
  if (bomb_live) return fail(std::string("the Bomb Pot's gone off: everyone's all in, every hand"));
  const auto [kind, amount] = engine_action(action);
  TickOutput out;
  // The missed-turn count is kept on a refusal, which changes nothing.
  SeatInfo* i = info(*seat);
  const std::uint32_t timeouts = i ? i->timeouts : 0;
  // Cleared before the action is applied, because applying it may settle the hand and free the
  // seat.
  if (i) i->timeouts = 0;
  if (auto done = apply_action(*seat, kind, amount, now_ms, out); !done) {
    // The info is looked up again instead of reusing the earlier pointer, which is only good while
    // the seat keeps its info.
    if (SeatInfo* still = info(*seat)) still->timeouts = timeouts;
    return fail(std::string(done.error()));
  }
  return out;
}

PokerMsg Room::watch(std::string_view who) {
  watchers.emplace(who);
  return room::send::snapshot(view_for(who));
}

void Room::unwatch(std::string_view who) {
  // A name that isn't watching is ignored.
  if (auto it = watchers.find(std::string(who)); it != watchers.end()) watchers.erase(it);
}

Result<void, std::string> Room::seat_entrant(std::string_view who, std::string_view display, SeatIndex seat,
                                             std::uint64_t chips, const SeatLook& look, std::uint8_t level,
                                             TickOutput& out) {
  // Unlike sit, this checks no buy-in range, sends no greeting and schedules no start.
  if (auto taken = room::take_seat(*this, seat, who, display, chips); !taken) return fail(std::string(taken.error()));
  // Level 5 or above is a member, who gets a time bank and follows the table. Levels 0 to 4 are
  // bots, whose bank stays at 0 and who aren't added to the watchers.
  if (level >= room::kHumanLevel) {
    seat_infos[seat] = member_info(look, display);
    watchers.emplace(who);
  } else {
    SeatInfo i;
    i.card_back = look.card_back;
    i.frame = look.frame;
    i.xp_level = look.level;
    i.profile = &profile_for(display);
    i.level = level;
    seat_infos[seat] = std::move(i);
  }
  broadcast_views(out);
  return {};
}

std::optional<Unseated> Room::unseat(SeatIndex seat, TickOutput& out) {
  // The seed window counts as busy too: a player can't be taken away between the commitment and
  // the deal.
  if (!std::holds_alternative<room::Idle>(phase)) return std::nullopt;
  if (const HandPlayer* p = game.player_at(seat); p && !p->folded) return std::nullopt;
  // Removes the seat from the engine and hands over its record; an empty seat ends the call before
  // anything else changes.
  std::optional<Seat> gone = game.take_seat_record(seat);
  if (!gone) return std::nullopt;
  Unseated u;
  // Read before the reset below, which destroys the info this points to.
  if (const SeatInfo* i = info(seat)) {
    u.card_back = i->card_back;
    u.frame = i->frame;
    u.look_level = i->xp_level;
    u.timeouts = i->timeouts;
    u.level = i->level;
  }
  seat_infos[seat].reset();
  // Done before the views go out: with the engine's seat already empty, the player is no longer in
  // the audience and gets no snapshot after the "closed".
  unwatch(gone->name);
  room::send::closed_to(out, gone->name, id);
  broadcast_views(out);
  // The names are moved out last, since unwatch and closed_to above still read them.
  u.name = std::move(gone->name);
  u.display = std::move(gone->display);
  u.stack = gone->stack;
  return u;
}

void Room::set_timeouts(SeatIndex seat, std::uint32_t count) {
  if (SeatInfo* i = info(seat)) i->timeouts = count;
}

std::uint64_t Room::chips_in_play(std::string_view who) const {
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return 0;
  return room::stack_at_stake(*this, *seat);
}

std::vector<SeatIndex> Room::open_seats() const {
  std::vector<SeatIndex> out;
  for (SeatIndex i = 0; i < game.seats().size(); ++i) {
    // Goes by the engine's seat alone, so a seat left by a folded player is listed even while
    // take_seat refuses it until the hand is over.
    if (!game.seat(i)) out.push_back(i);
  }
  return out;
}

std::vector<std::pair<SeatIndex, std::string>> Room::seated() const {
  std::vector<std::pair<SeatIndex, std::string>> out;
  for (SeatIndex i = 0; i < game.seats().size(); ++i) {
    // Bots are included, in seat order; humans() gives the members alone.
    if (const Seat* s = game.seat(i)) out.emplace_back(i, s->name);
  }
  return out;
}

std::vector<std::string> Room::humans() const {
  std::vector<std::string> out;
  // Copies the views into strings of their own, so the list stays valid when seats change
  // afterwards.
  for (std::string_view n : human_names()) out.emplace_back(n);
  return out;
}

}  // namespace qev::poker
