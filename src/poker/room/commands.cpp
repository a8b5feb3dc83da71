// The table's other commands: bots in and out, showing cards after a hand,
// the rabbit, emotes, prize boxes and closing the table. Who may run them
// is the handler's business.
#include <array>

#include "poker/chips.hpp"
#include "poker/os_random.hpp"
#include "poker/room/room.hpp"
#include "poker/room/seat_rules.hpp"
#include "poker/room/send.hpp"
#include "proto/unicode.hpp"

namespace qev::poker {
namespace {

// The names a new bot can take, in order (the personality "Wren" is never
// given to a new bot).
constexpr std::array<std::string_view, 20> kBotNames = {
    "Ace",  "Blaze", "Cinder", "Dusk", "Ember", "Flint", "Gale",  "Hex",   "Ivy",  "Jinx",
    "Koda", "Lux",   "Moss",   "Nova", "Onyx",  "Pike",  "Quill", "Rook",  "Sage", "Tarn"};

// The progress level shown at a bot's seat, by Level.
constexpr std::array<std::uint32_t, 5> kBotShownLevel = {3, 12, 20, 30, 50};

// Bytes outside A to Z pass unchanged, so accented letters match only when their bytes are equal.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr std::string_view kTooLateToShow = "the next hand's started: too late to show that one";

}  // namespace

Result<TickOutput, std::string> Room::add_bot(SeatIndex seat, Level level, std::optional<std::string_view> who,
                                              std::uint64_t now_ms, OsRandom& random) {
  if (tourney) return fail(std::string("this is a tournament table"));
  // A name is free while no seated display name begins with it.
  std::vector<std::string_view> free;
  for (std::string_view n : kBotNames) {
    // The prefix test is broad: a seated "Galen" makes "Gale" unavailable too.
    const bool taken = std::any_of(game.seats().begin(), game.seats().end(),
                                   [&](const std::optional<Seat>& s) { return s && s->display.starts_with(n); });
    if (!taken) free.push_back(n);
  }
  std::optional<std::string_view> display;
  if (who) {
    // Only free names are searched. A name that is taken or unknown is not an error: the bot gets
    // a random free one below.
    const auto named = std::find_if(free.begin(), free.end(), [&](std::string_view n) { return equal_ignoring_ascii_case(n, *who); });
    if (named != free.end()) display = *named;
  }
  if (!display) {
    // The bound is kept at 1 or more even when no name is free. In that case i is 0, which is not
    // below a size of 0, so the bot is called "Bot".
    const std::uint32_t i = random.below(static_cast<std::uint32_t>(std::max<std::size_t>(free.size(), 1)));
    display = i < free.size() ? free[i] : std::string_view("Bot");
  }
  const std::uint32_t n = random.below(1'000'000);
  const std::string bot = "bot:" + std::to_string(id) + ":" + std::to_string(seat) + ":" + std::to_string(n);

  // The seat is taken before seat_infos is written, so a refusal leaves the old entry as it was.
  if (auto taken = room::take_seat(*this, seat, bot, *display, max_chips()); !taken) {
    return fail(std::string(taken.error()));
  }
  SeatInfo i;
  i.xp_level = kBotShownLevel[static_cast<std::size_t>(level)];
  i.profile = &profile_for(*display);
  i.level = static_cast<std::uint8_t>(level);
  // The whole entry is replaced, so no flag or timeout count of an earlier occupant carries over.
  // The views are built after this and show the new bot.
  seat_infos[seat] = std::move(i);

  TickOutput out;
  broadcast_views(out);
  schedule_start(now_ms);
  return out;
}

Result<TickOutput, std::string> Room::remove_bot(SeatIndex seat) {
  if (tourney) return fail(std::string("this is a tournament table"));
  SeatInfo* i = info(seat);
  if (!i || !i->is_bot()) return fail(std::string("there's no bot in that seat"));
  // A bot still holding cards cannot be pulled out of the hand, so it is only marked and no views
  // are sent. One that has folded, or sits outside the hand, is freed at once.
  if (const HandPlayer* p = game.player_at(seat); p && !p->folded) {
    i->leaving = true;  // folded at its turns, freed by the settlement
    return TickOutput{};
  }
  (void)game.take_seat_record(seat);  // a bot's chips go nowhere
  seat_infos[seat].reset();
  TickOutput out;
  broadcast_views(out);
  return out;
}

Result<TickOutput, std::string> Room::show_cards(std::string_view who, std::uint64_t hand) {
  // Only Idle will do: once the next hand is committed, even before its deal, the last one can no
  // longer be shown.
  if (!std::holds_alternative<room::Idle>(phase)) return fail(std::string(kTooLateToShow));
  if (past_hands.empty()) return fail(std::string("there's no hand to show"));
  FinishedHand& record = past_hands.back();
  if (record.hand != hand) return fail(std::string(kTooLateToShow));
  // The search uses the seats as they were at the deal, so a member who has left the table since
  // can still show.
  const auto at = std::find_if(record.seats.begin(), record.seats.end(),
                               [&](const std::optional<SeatAtDeal>& s) { return s && s->name == who; });
  if (at == record.seats.end()) return fail(std::string("you weren't in that hand"));
  const SeatIndex index = static_cast<SeatIndex>(at - record.seats.begin());

  // Cards already shown count as success with an empty output, so repeating the command adds no
  // second event to the log.
  if (game::shown_by_seat(record.log).contains(index)) return TickOutput{};
  std::optional<Cards> hole;
  for (const LoggedEvent& e : record.log) {
    if (const auto* dealt = std::get_if<event::Dealt>(&e.event); dealt && dealt->seat == index) hole = dealt->cards;
  }
  if (!hole) return fail(std::string("you weren't dealt in"));

  Cards board;
  for (const Cards& c : game::street_cards(record.log)) board.insert(board.end(), c.begin(), c.end());
  std::string description;
  // A hand that ended before the flop has no board to evaluate, so its cards are shown with an
  // empty description.
  if (board.size() >= 3) {
    const HandValue value = game.player_hand(*hole, board).value;
    description = eval::describe(value);
  }

  event::Shown shown{index, *hole, std::move(description)};
  // The log gets a copy, since shown is still needed for the message. This entry is what the check
  // for cards already shown finds next time.
  record.log.push_back(LoggedEvent{std::nullopt, shown});
  // The member's own history is marked too, but only if its front entry is this very hand.
  if (auto it = player_hands.find(std::string(who)); it != player_hands.end() && !it->second.empty() &&
                                                     it->second.front().hand == hand) {
    it->second.front().shown = true;
  }
  TickOutput out;
  room::send::event(out, id, hand, GameEvent(std::move(shown)));
  return out;
}

Result<TickOutput, std::string> Room::rabbit(std::string_view who, std::string_view by, std::uint64_t hand,
                                             std::uint64_t now_ms) {
  // who decides whether the request is allowed; by is the name that is stored and sent to the
  // table.
  if (!watchers.contains(std::string(who)) && !seat_of(who)) return fail(std::string("follow the table to do that"));
  auto* idle = std::get_if<room::Idle>(&phase);
  if (!idle) return fail(std::string("the next hand's started: too late for the rabbit"));
  if (!last_rabbit || last_rabbit->hand != hand) return fail(std::string("there's no rabbit to hunt for that hand"));
  if (last_rabbit->by) return TickOutput{};  // the first hunter showed it to everyone
  last_rabbit->by = std::string(by);
  TickOutput out;
  room::send::rabbit(out, id, hand, std::string(by), last_rabbit->board, last_rabbit->had);
  // The start can only move later. If kRabbitLookMs were 5000, a request at 8000 would move a
  // start at 10000 to 13000 and leave one at 20000 alone.
  if (idle->waiting) idle->start_at_ms = std::max(idle->start_at_ms, sat_add(now_ms, room::kRabbitLookMs));
  return out;
}

Result<TickOutput, std::string> Room::emote(std::string_view who, std::string_view text) {
  const std::optional<SeatIndex> seat = seat_of(who);
  if (!seat) return fail(std::string("sit down to send those"));
  // The limit counts by unicode::length, not by bytes: 16 passes and 17 is refused.
  if (unicode::length(text) > 16) return fail(std::string("that isn't an emote"));
  TickOutput out;
  room::send::emote(out, id, *seat, std::string(text));
  return out;
}

Result<void, std::string> Room::drop_prize(Prize box, TickOutput& out) {
  if (prize_box) {
    return fail(std::string("there's a prize box on this table already: it goes to the next hand's winner"));
  }
  if (tourney) return fail(std::string("not at a tournament's table"));
  // The box is stored before the views are built, so they are made from a room that already has
  // it. A refusal leaves both the room and the output untouched.
  prize_box = std::move(box);
  broadcast_views(out);
  return {};
}

TickOutput Room::close() const {
  TickOutput out;
  // This only lists what is owed and changes nothing in the room. Bots are passed over, as their
  // chips belong to no bank.
  for (SeatIndex s = 0; s < game.seats().size(); ++s) {
    if (const Seat* seat = game.seat(s); seat && is_human(s)) {
      room::book::cash(out, seat->name, room::stack_at_stake(*this, s));
    }
  }
  // The hand in play is void: a member who folded and left during it took
  // only the chips behind, so what they had put in goes back to them too.
  if (const HandInPlay* h = hand_in_play()) {
    for (const HandPlayer& p : game.hand()->players) {
      // An occupied seat was paid in the loop above, so skipping it avoids paying twice. Take a
      // member who began with 500, put in 120, folded and left with 380: the seat is empty and
      // total is 120, so 120 goes back. The name comes from start_seats because the seat no longer
      // has one.
      if (game.seat(p.seat) || p.total == 0 || p.seat >= h->start_seats.size() || !h->start_seats[p.seat]) continue;
      const std::string& left = h->start_seats[p.seat]->name;
      if (!room::is_bot_name(left)) room::book::cash(out, left, p.total);
    }
  }
  room::send::closed(out, id);
  return out;
}

}  // namespace qev::poker
