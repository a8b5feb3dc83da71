// What players see of a table: each viewer's own view (their hole cards and
// nothing private of anyone else), the lobby row, a seated player's card,
// a kept hand as one viewer may replay it, and who the audience is.
#include <algorithm>
#include <map>

#include "poker/chips.hpp"
#include "poker/msg/table.hpp"
#include "poker/rating/rating.hpp"
#include "poker/room/room.hpp"
#include "poker/room/send.hpp"

namespace qev::poker {
namespace {

// Fills PlayerStats by position, so the order here must follow its fields. best_value stays behind
// and only its text goes out.
PlayerStats stats_view(const TableStats& s) {
  return PlayerStats{s.hands,          s.hands_won, s.showdowns, s.showdowns_won, s.voluntary,
                     s.raised_preflop, s.net,       s.biggest_pot, s.best_text};
}

// None for a human as well as for an empty seat, so callers need no separate test.
std::optional<Level> bot_level(const SeatInfo* info) {
  if (!info || !info->is_bot()) return std::nullopt;
  return static_cast<Level>(info->level);
}

}  // namespace

// A viewer who is absent or not seated leaves `mine` empty. Such a view has no legal actions and
// only those cards that were shown.
TableView Room::view_for(std::optional<std::string_view> viewer) const {
  const std::optional<SeatIndex> mine = viewer ? seat_of(*viewer) : std::nullopt;
  const std::optional<GameHand>& hand = game.hand();
  const HandInPlay* playing = hand_in_play();
  // The cards each seat showed in the hand in play, gathered once.
  std::map<SeatIndex, Cards> shown;
  if (playing) shown = game::shown_by_seat(playing->log);

  TableView v;
  v.id = id;
  v.name = name;
  v.rules = game.rules();
  v.buy_in = BuyIn{min_bb, max_bb};
  v.owner = owner;
  v.seats.reserve(game.seats().size());
  for (SeatIndex s = 0; s < game.seats().size(); ++s) {
    const Seat* seat = game.seat(s);
    if (!seat) {
      // An empty seat still takes a slot, so that an index into v.seats is the seat's number.
      v.seats.emplace_back();
      continue;
    }
    const SeatInfo* i = info(s);
    const HandPlayer* p = game.player_at(s);
    SeatView sv;
    sv.player = seat->name;
    sv.name = seat->display;
    sv.stack = game.chips_behind(s);
    sv.bot = bot_level(i);
    // At a tournament table settle_seats does not set sitting_out after two timeouts, so the view
    // derives it here.
    sv.sitting_out = seat->sitting_out || (tourney && i && !i->is_bot() && i->timeouts >= 2);
    sv.level = i ? i->xp_level : 1;
    sv.card_back = i ? i->card_back : std::string();
    if (i) sv.frame = i->frame;
    sv.bet = p ? p->bet : 0;
    sv.in_hand = p != nullptr;
    sv.folded = p && p->folded;
    sv.all_in = p && p->all_in;
    // An empty `mine` equals no seat, so a watcher always takes the second branch. Hole cards come
    // from the live hand for the viewer's own seat alone; everyone else's come from what the log
    // records as shown.
    if (mine == s && p) {
      sv.cards = p->hole;
    } else if (mine != s && playing) {
      if (auto it = shown.find(s); it != shown.end()) sv.cards = it->second;
    }
    v.seats.emplace_back(std::move(sv));
  }
  v.button = game.button();
  if (hand) {
    v.hand = hand->number;
    v.street = hand->street;
    v.board = hand->board;
    v.pot = game.pot_total();
    v.to_act = hand->to_act;
  }
  // While the Bomb Pot is live no one is offered an action, even in their own seat.
  if (mine && !bomb_live) v.legal = game.legal(*mine);
  v.my_seat = mine;
  // Oldest first, as keep_last appends at the back; these are the hands that history() can still
  // find.
  for (const FinishedHand& kept : past_hands) v.recent.push_back(kept.hand);
  v.tourney = tourney;
  v.prize = prize_box;
  v.bomb = bomb_live;
  return v;
}

// Each name needs its own view because the cards and legal actions differ. The audience is a set,
// so a seated player who also watches gets one snapshot.
void Room::broadcast_views(TickOutput& out) const {
  for (const std::string& who : audience()) room::send::snapshot_to(out, who, view_for(who));
}

TickOutput Room::refresh() const {
  TickOutput out;
  broadcast_views(out);
  return out;
}

LobbyRow Room::lobby_entry() const {
  LobbyRow row;
  row.id = id;
  row.name = name;
  row.rules = game.rules();
  row.buy_in = BuyIn{min_bb, max_bb};
  std::uint64_t occupied = 0;
  for (SeatIndex s = 0; s < game.seats().size(); ++s) {
    const Seat* seat = game.seat(s);
    if (seat) {
      ++occupied;
      row.names.push_back(seat->display);
    }
    if (const SeatInfo* i = info(s); i && i->is_bot()) ++row.bots;
  }
  // The min keeps the unsigned subtraction from wrapping if more bots than occupied seats were
  // counted: 2 occupied and 3 bots give 0 players.
  row.players = occupied - std::min(occupied, row.bots);
  row.seats = game.seats().size();
  if (!recent_pots.empty()) {
    std::uint64_t sum = 0;
    // The sum stops at the maximum instead of wrapping; the average below rounds down.
    for (std::uint64_t pot : recent_pots) sum = sat_add(sum, pot);
    row.average_pot = sum / recent_pots.size();
  }
  // A rate needs two ends at rising times; equal times would divide by zero and falling ones would
  // wrap the span.
  if (recent_ends.size() >= 2 && recent_ends.front() < recent_ends.back()) {
    const std::uint64_t span = recent_ends.back() - recent_ends.front();
    // Counts the gaps between ends, not the ends: 5 ends over 240,000 ms give 4 * 3,600,000 /
    // 240,000 = 60 hands an hour.
    const std::uint64_t per_hour = (recent_ends.size() - 1) * 3'600'000 / span;
    row.hands_per_hour = static_cast<std::uint32_t>(std::min<std::uint64_t>(per_hour, 999));
  }
  row.owner = owner;
  return row;
}

// `overall` comes from the caller, since the room keeps only its own table's statistics, and is
// dropped for a bot.
std::optional<PlayerCard> Room::player_card(SeatIndex seat, std::string_view viewer,
                                            std::optional<PlayerStats> overall) const {
  const Seat* s = game.seat(seat);
  if (!s) return std::nullopt;
  const SeatInfo* i = info(seat);
  PlayerCard card;
  card.seat = seat;
  card.name = s->display;
  card.bot = bot_level(i);
  if (auto it = stats.find(s->name); it != stats.end()) card.here = stats_view(it->second);
  if (is_human(seat)) card.overall = std::move(overall);
  if (auto it = player_hands.find(s->name); it != player_hands.end()) {
    for (const PlayerHand& ph : it->second) {
      HandLine line;
      line.number = ph.hand;
      line.ended_ms = ph.ended_ms;
      // The hole cards go out only if they were shown at the table or the viewer is their owner;
      // otherwise the line carries `later`, which starts empty.
      line.cards = (ph.shown || viewer == s->name) ? ph.hole.value_or(Cards{}) : ph.later;
      line.board = ph.board;
      line.net = ph.net;
      line.how = ph.line;
      // The two lists have separate bounds, so a line can outlive the hand it names; this tells
      // whether a replay is still available.
      line.kept = std::any_of(past_hands.begin(), past_hands.end(),
                              [&](const FinishedHand& kept) { return kept.hand == ph.hand; });
      card.hands.push_back(std::move(line));
    }
  }
  return card;
}

std::optional<HandHistory> Room::history(std::string_view viewer, std::uint64_t hand) const {
  const auto kept = std::find_if(past_hands.begin(), past_hands.end(),
                                 [&](const FinishedHand& h) { return h.hand == hand; });
  if (kept == past_hands.end()) return std::nullopt;
  std::optional<SeatIndex> index;
  // Looks in the seats as dealt, not as they are now, so a player who has since left still gets
  // their own private events.
  for (SeatIndex s = 0; s < kept->seats.size(); ++s) {
    if (kept->seats[s] && kept->seats[s]->name == viewer) {
      index = s;
      break;
    }
  }
  HandHistory out;
  out.number = kept->hand;
  out.rules = kept->rules;
  for (const std::optional<SeatAtDeal>& s : kept->seats) {
    if (s) out.seats.emplace_back(std::pair(s->name, s->stack));
    else out.seats.emplace_back();
  }
  out.button = kept->button;
  for (const LoggedEvent& e : kept->log) {
    // A viewer who was not dealt in has an empty index, which matches no seat's number, so events
    // meant for one seat are left out.
    if (e.is_public() || e.only_seat == index) out.events.push_back(e.event);
  }
  out.commit = kept->commitment;
  // Already public: settle_hand sends the reveal before it moves the hand into the history.
  out.dealer = kept->server_seed;
  out.seeds = kept->seeds;
  out.ended_ms = kept->ended_ms;
  return out;
}

const BotProfile& Room::profile_for(std::string_view display) {
  return bots::profile_named(rating::first_word(display));
}

// Copies the names into owned strings, so the result stays valid when seats change.
std::set<std::string> Room::audience() const {
  std::set<std::string> out = watchers;
  for (std::string_view who : human_names()) out.emplace(who);
  return out;
}

// The views point into the seats' own names; use them before a seat is cleared or refilled.
std::vector<std::string_view> Room::human_names() const {
  std::vector<std::string_view> out;
  for (SeatIndex s = 0; s < game.seats().size(); ++s) {
    if (const Seat* seat = game.seat(s); seat && is_human(s)) out.push_back(seat->name);
  }
  return out;
}

}  // namespace qev::poker
