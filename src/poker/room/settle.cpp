// The end of a hand: the reveal that closes the fairness proof, the rabbit,
// the history, each player's statistics and recent hands, the result
// records, the prize box, one bot's comment, time banks, leavers,
// tournament busts, the staged blind level and the next start.
#include "poker/room/settle.hpp"

#include <algorithm>
#include <set>

#include "poker/chips.hpp"
#include "poker/rating/rating.hpp"
#include "poker/room/send.hpp"

namespace qev::poker {
namespace {

constexpr std::string_view kStreetWords[] = {"before the flop", "on the flop", "on the turn", "on the river"};

// What the settlement reads from the hand's log.
struct HandFacts {
  Cards board;
  std::map<SeatIndex, Cards> holes;  // from "dealt" and "shown"
  std::set<SeatIndex> showed;
  std::set<SeatIndex> winners;
  std::optional<SeatIndex> main_winner;  // the first winner of the main pot
  std::uint64_t pot = 0;
  std::map<SeatIndex, std::uint64_t> final_stacks;
  std::uint64_t rake = 0;
  std::vector<ActionRecord> actions;
  std::vector<SeatIndex> dealt_in;  // the "hand_started" seats
};

HandFacts read_facts(const EventLog& log) {
  HandFacts f;
  Street street = Street::preflop;
  for (const LoggedEvent& logged : log) {
    const GameEvent& e = logged.event;
    if (const auto* started = std::get_if<event::HandStarted>(&e)) {
      f.dealt_in = started->seats;
    } else if (const auto* s = std::get_if<event::Street>(&e)) {
      street = s->street;
      f.board.insert(f.board.end(), s->cards.begin(), s->cards.end());
    } else if (const auto* d = std::get_if<event::Dealt>(&e)) {
      f.holes[d->seat] = d->cards;
    } else if (const auto* shown = std::get_if<event::Shown>(&e)) {
      f.holes[shown->seat] = shown->cards;
      f.showed.insert(shown->seat);
    } else if (const auto* won = std::get_if<event::Won>(&e)) {
      for (std::size_t i = 0; i < won->seats.size(); ++i) {
        f.winners.insert(won->seats[i]);
        if (i < won->amounts.size()) f.pot = sat_add(f.pot, won->amounts[i]);
      }
      if (!f.main_winner && won->pot == 0 && !won->seats.empty()) f.main_winner = won->seats.front();
    } else if (const auto* ended = std::get_if<event::HandEnded>(&e)) {
      for (const auto& [seat, stack] : ended->stacks) f.final_stacks[seat] = stack;
      f.rake = ended->rake;
    } else if (const auto* acted = std::get_if<event::Acted>(&e)) {
      f.actions.push_back({acted->action, acted->to, acted->seat, acted->amount, street});
    }
  }
  return f;
}

// Each deck position that was shown or went to the board, cut after the
// last such position; the positions in between stay hidden.
std::vector<std::optional<Card>> revealed(const HandInPlay& h, const HandFacts& f) {
  CardMask open = cards::mask(f.board);
  for (SeatIndex s : f.showed) open |= cards::mask(f.holes.at(s));
  std::vector<std::optional<Card>> out;
  std::size_t last = 0;
  for (std::size_t i = 0; i < h.deck.size(); ++i) {
    if (open & h.deck[i].bit()) {
      out.resize(i + 1);
      out[i] = h.deck[i];
      last = i + 1;
    }
  }
  out.resize(last);
  return out;
}

// The board the hand would have had, dealt on from the deck the way the
// engine deals; none when the board was complete or the deck runs out.
std::optional<Rabbit> rabbit_of(const HandInPlay& h, const HandFacts& f) {
  if (f.board.size() >= 5) return std::nullopt;
  CardMask dealt = 0;
  for (const Cards& c : game::dealt_cards(h.log)) dealt |= cards::mask(c);
  std::optional<std::size_t> last;
  for (std::size_t i = 0; i < h.deck.size(); ++i) {
    if (dealt & h.deck[i].bit()) last = i;
  }
  if (!last) return std::nullopt;
  Cards board = f.board;
  std::size_t pos = *last + 1;
  auto burn_and_take = [&](std::size_t n) {
    ++pos;
    for (; n > 0 && pos < h.deck.size(); --n) board.push_back(h.deck[pos++]);
  };
  if (board.empty()) burn_and_take(3);
  while (board.size() < 5 && pos < h.deck.size()) burn_and_take(1);
  if (board.size() != 5) return std::nullopt;
  return Rabbit{std::move(board), std::nullopt, h.hand, f.board.size()};
}

std::string result_line(const HandFacts& f, SeatIndex seat, const progress::HandSummary& summary,
                        const std::optional<progress::SeatHand>& best) {
  const auto fold = std::find_if(f.actions.begin(), f.actions.end(),
                                 [&](const ActionRecord& a) { return a.seat == seat && a.kind == ActionKind::fold; });
  if (fold != f.actions.end()) return "Folded " + std::string(kStreetWords[static_cast<unsigned>(fold->street)]);
  if (summary.won == 0) {
    return summary.showdown && best ? "Lost at the showdown with " + best->name : std::string("Lost");
  }
  if (summary.showdown) return "Won at the showdown with " + (best ? best->name : std::string());
  return "Won (everyone else folded)";
}

template <class T>
void keep_last(std::deque<T>& list, T value, std::size_t bound) {
  list.push_back(std::move(value));
  while (list.size() > bound) list.pop_front();
}

}  // namespace

namespace room {

std::optional<progress::SeatHand> seat_hand_text(const Game& game, std::span<const Card> hole,
                                                 std::span<const Card> board) {
  if (hole.empty()) return std::nullopt;
  const BestHand best = game.player_hand(hole, board);
  if (best.cards.empty()) return std::nullopt;
  return progress::SeatHand{best.value, static_cast<std::uint8_t>(eval::category(best.value)),
                            eval::describe(best.value)};
}

std::optional<SeatIndex> knocker(std::span<const std::optional<SeatAtDeal>> at_deal,
                                 std::span<const std::optional<Seat>> now) {
  for (SeatIndex i = 0; i < at_deal.size() && i < now.size(); ++i) {
    if (at_deal[i] && now[i] && now[i]->name == at_deal[i]->name && now[i]->stack > at_deal[i]->stack) return i;
  }
  return std::nullopt;
}

}  // namespace room

namespace {

// ---- The steps of settling a hand, in the order settle_hand runs them.

// The cash-hand ratings, for the players dealt in who still have a final
// stack: each one's result in big blinds.
void book_cash_ratings(const Room& table, const HandInPlay& h, const HandFacts& f, std::uint64_t bb,
                       TickOutput& out) {
  const std::uint64_t bb_at_least_1 = std::max<std::uint64_t>(bb, 1);
  std::vector<RatingEntry<double>> entries;
  for (SeatIndex s = 0; s < h.start_seats.size(); ++s) {
    const auto final = f.final_stacks.find(s);
    if (!h.start_seats[s] || final == f.final_stacks.end()) continue;
    if (std::find(f.dealt_in.begin(), f.dealt_in.end(), s) == f.dealt_in.end()) continue;
    const Seat* now = table.game.seat(s);
    const std::string display = now ? now->display : std::string();
    const SeatInfo* i = table.info(s);
    const std::uint8_t level = i ? i->level : room::kHumanLevel;
    const double result = (static_cast<double>(final->second) - static_cast<double>(h.start_seats[s]->stack)) /
                          static_cast<double>(bb_at_least_1);
    entries.push_back(RatingEntry<double>{rating::display_name(h.start_seats[s]->name, display, level), display, level,
                                  result});
  }
  if (entries.size() >= 2) room::book::hand_ratings(out, std::move(entries));
}

// Whether a shark or a genius showed its cards.
bool shark_showed(const Room& table, const HandFacts& f) {
  return std::any_of(f.showed.begin(), f.showed.end(), [&](SeatIndex s) {
    const SeatInfo* i = table.info(s);
    return i && (i->level == 3 || i->level == 4);
  });
}

// One hand more in a player's statistics at the table.
void count_hand(TableStats& st, const progress::HandSummary& summary, std::int64_t net, std::uint64_t pot,
                const std::optional<progress::SeatHand>& best) {
  ++st.hands;
  if (summary.won > 0) ++st.hands_won;
  if (summary.showdown) ++st.showdowns;
  if (summary.showdown && summary.won > 0) ++st.showdowns_won;
  if (summary.vpip) ++st.voluntary;
  if (summary.pfr) ++st.raised_preflop;
  st.net += net;
  if (summary.won > 0) st.biggest_pot = std::max(st.biggest_pot, pot);
  if (best && best->value > st.best_value) {
    st.best_value = best->value;
    st.best_text = best->name;
  }
}

// Each player dealt in: statistics, result line, recent hands and, for a
// member, the hand's record.
void record_players(Room& table, const HandInPlay& h, const HandFacts& f, std::uint64_t bb, std::uint64_t now_ms,
                    TickOutput& out) {
  const bool shark = shark_showed(table, f);
  for (SeatIndex s = 0; s < h.start_seats.size(); ++s) {
    if (!h.start_seats[s]) continue;
    const std::string& who = h.start_seats[s]->name;
    const auto hole = f.holes.find(s);
    const std::optional<progress::SeatHand> best =
        hole == f.holes.end() ? std::nullopt : room::seat_hand_text(table.game, hole->second, f.board);
    const progress::HandSummary summary =
        progress::summarize_hand(h.log, s, [&](SeatIndex) { return best.value_or(progress::SeatHand{}); });
    if (!summary.dealt_in) continue;

    const std::int64_t net = static_cast<std::int64_t>(summary.won) - static_cast<std::int64_t>(summary.committed);
    count_hand(table.stats[who], summary, net, f.pot, best);

    std::deque<PlayerHand>& recent = table.player_hands[who];
    recent.push_front(PlayerHand{.later = {},
                                 .board = f.board,
                                 .line = result_line(f, s, summary, best),
                                 .hand = h.hand,
                                 .ended_ms = now_ms,
                                 .net = net,
                                 .counted = true,
                                 .hole = hole == f.holes.end() ? std::nullopt : std::optional(hole->second),
                                 .shown = f.showed.contains(s)});
    while (recent.size() > room::kPlayerHandsKept) recent.pop_back();

    if (!room::is_bot_name(who)) room::book::hand(out, who, summary, bb, shark);
  }
}

// The prize box goes to the first winner of the main pot: a member's is
// booked, a bot still at the seat takes the chips.
void award_prize_box(Room& table, const HandInPlay& h, const HandFacts& f, TickOutput& out) {
  if (!table.prize_box || !f.main_winner || *f.main_winner >= h.start_seats.size() ||
      !h.start_seats[*f.main_winner]) {
    return;
  }
  Prize box = std::move(*table.prize_box);
  table.prize_box.reset();
  const SeatIndex seat = *f.main_winner;
  const std::string& winner = h.start_seats[seat]->name;
  const Seat* now = table.game.seat(seat);
  if (room::is_bot_name(winner)) {
    if (now && now->name == winner) (void)table.game.add_chips(seat, box.chips);
  } else {
    room::book::prize(out, winner, box.item, box.chips);
  }
  room::send::prize_won(out, table.id, seat, now ? now->display : std::string(), std::move(box));
}

// The bots' reads on their opponents.
void note_actions_for_bots(Room& table, const HandInPlay& h, const HandFacts& f) {
  for (SeatIndex s : f.dealt_in) {
    if (s < h.start_seats.size() && h.start_seats[s]) {
      bots::note_action(table.action_stats[h.start_seats[s]->name], s, f.actions);
    }
  }
}

struct LineTry {
  SeatIndex seat;
  ChatTrigger trigger;
};

// The bots that might comment on the hand, most pressing first: a bust,
// a bad beat, a big pot won, a reaction to a member's bust or big pot (one
// bot drawn from the bots not hurt by the hand), a win, a lost showdown.
std::vector<LineTry> line_tries(const Room& table, HandInPlay& h, const HandFacts& f, std::uint64_t bb) {
  std::vector<LineTry> tries;
  std::vector<SeatIndex> deal_list;  // occupied at the deal, with a final stack
  for (SeatIndex s = 0; s < h.start_seats.size(); ++s) {
    if (h.start_seats[s] && f.final_stacks.contains(s)) deal_list.push_back(s);
  }
  auto lost = [&](SeatIndex s) { return f.final_stacks.at(s) < h.start_seats[s]->stack; };
  const bool big_pot = f.pot >= sat_mul(40, std::max<std::uint64_t>(bb, 1));

  for (SeatIndex s : deal_list) {
    if (table.is_bot(s) && f.final_stacks.at(s) == 0) tries.push_back({s, ChatTrigger::busted});
  }
  for (SeatIndex s : deal_list) {
    if (!table.is_bot(s) || !lost(s) || f.showed.empty() || !f.showed.contains(s) || f.board.size() != 5) continue;
    const auto best = room::seat_hand_text(table.game, f.holes.at(s), f.board);
    if (best && best->category >= eval::two_pair) tries.push_back({s, ChatTrigger::bad_beat});
  }
  if (big_pot) {
    for (SeatIndex s : f.winners) {
      if (table.is_bot(s)) tries.push_back({s, ChatTrigger::won_big_pot});
    }
  }
  std::optional<ChatTrigger> reaction;
  if (std::any_of(deal_list.begin(), deal_list.end(),
                  [&](SeatIndex s) { return table.is_human(s) && f.final_stacks.at(s) == 0; })) {
    reaction = ChatTrigger::other_busted;
  } else if (big_pot &&
             std::any_of(f.winners.begin(), f.winners.end(), [&](SeatIndex s) { return table.is_human(s); })) {
    reaction = ChatTrigger::other_big_pot;
  }
  if (reaction) {
    std::vector<SeatIndex> all, unhurt;
    for (SeatIndex s = 0; s < table.seat_infos.size(); ++s) {
      if (!table.is_bot(s)) continue;
      all.push_back(s);
      if (!f.final_stacks.contains(s) || !h.start_seats[s] || !lost(s)) unhurt.push_back(s);
    }
    const std::vector<SeatIndex>& pool = unhurt.empty() ? all : unhurt;
    if (!pool.empty()) tries.push_back({pool[h.bots.below(static_cast<std::uint32_t>(pool.size()))], *reaction});
  }
  for (SeatIndex s : f.winners) {
    if (table.is_bot(s)) {
      tries.push_back({s, f.showed.empty() ? ChatTrigger::won_no_showdown : ChatTrigger::won_showdown});
    }
  }
  if (!f.showed.empty()) {
    for (SeatIndex s : deal_list) {
      if (table.is_bot(s) && lost(s) && f.showed.contains(s)) tries.push_back({s, ChatTrigger::lost_showdown});
    }
  }
  return tries;
}

// At most one bot comments on the hand: the first of the tries whose line
// the pacing lets through.
void say_one_bot_line(Room& table, HandInPlay& h, const HandFacts& f, std::uint64_t bb, std::uint64_t now_ms,
                      TickOutput& out) {
  for (const LineTry& t : line_tries(table, h, f, bb)) {
    if (table.bot_chat(t.seat, t.trigger, now_ms, h.bots, out)) break;
  }
}

// The hand joins the table's history; its log moves there.
void keep_history(Room& table, HandInPlay& h, std::uint64_t now_ms) {
  keep_last(table.past_hands,
            FinishedHand{.seats = h.start_seats,
                         .seeds = h.seeds,
                         .rules = table.game.rules(),
                         .hand = h.hand,
                         .button = h.button,
                         .commitment = h.commitment,
                         .server_seed = h.server_seed,
                         .ended_ms = now_ms,
                         .log = std::move(h.log)},
            room::kHistoryKept);
}

// A tournament player with no chips left leaves the table: the bust is
// kept for the tournament with the stack it began the hand with, and with
// who knocked it out.
void take_busted(Room& table, const HandInPlay& h, SeatIndex s, const std::optional<SeatIndex>& knocked_by,
                 const std::string& knocker_name) {
  std::optional<Seat> gone = table.game.take_seat_record(s);
  if (!gone) return;
  if (knocked_by && knocker_name != gone->name) table.pending_pairs.emplace_back(gone->name, knocker_name);
  const std::uint64_t began_with =
      s < h.start_seats.size() && h.start_seats[s] && h.start_seats[s]->name == gone->name ? h.start_seats[s]->stack : 0;
  table.pending_eliminations.push_back(Elimination{gone->name, began_with});
  table.pending_cash.emplace_back(std::move(gone->name), 0);
  table.seat_infos[s].reset();
}

// Each seat after the hand: time banks grow, leavers go, tournament busts
// leave, broke bots buy in again and a seat that let two turns run out
// sits out.
void settle_seats(Room& table, const HandInPlay& h, TickOutput& out) {
  const std::optional<SeatIndex> knocked_by = room::knocker(h.start_seats, table.game.seats());
  const std::string knocker_name = knocked_by ? table.game.seat(*knocked_by)->name : std::string();
  for (SeatIndex s = 0; s < table.seat_infos.size(); ++s) {
    SeatInfo* i = table.info(s);
    if (!i) continue;
    if (!i->is_bot()) i->time_bank_ms = std::min(i->time_bank_ms + room::kTimeBankGainMs, room::kTimeBankMaxMs);
    if (i->leaving) {
      table.release_seat(s, out);
      continue;
    }
    Seat* seat = table.game.seat(s);
    if (!seat) continue;
    if (table.tourney) {
      if (seat->stack == 0) take_busted(table, h, s, knocked_by, knocker_name);
    } else {
      // A bot that went broke buys in again, as a bot does, from nothing; at
      // a table too full of chips to take it, it waits with none.
      if (i->is_bot() && seat->stack == 0) (void)table.game.add_chips(s, table.max_chips());
      if (i->timeouts >= 2) seat->sitting_out = true;
    }
  }
}

}  // namespace

void Room::settle_hand(bool showdown, std::uint64_t now_ms, TickOutput& out) {
  // The next hand is due first; the hand that ends leaves the phase.
  RoomPhase was = std::exchange(phase, room::Idle{true, sat_add(now_ms, showdown ? room::kNextHandAfterShowdownMs
                                                                                 : room::kNextHandMs)});
  auto* playing = std::get_if<room::Playing>(&was);
  if (!playing) return;
  HandInPlay& h = *playing->hand;
  const HandFacts f = read_facts(h.log);
  const std::uint64_t bb = game.rules().big_blind;

  // The Bomb Pot goes off between hands.
  if (bomb_pending) {
    bomb_pending = false;
    bomb_live = true;
    broadcast_views(out);
  }

  // The reveal: the server seed, and the deck as far as cards were seen.
  room::send::reveal(out, id, h.hand, h.server_seed, revealed(h, f));
  last_rabbit = rabbit_of(h, f);

  if (!tourney) book_cash_ratings(*this, h, f, bb, out);
  record_players(*this, h, f, bb, now_ms, out);
  if (f.rake > 0) room::book::rake(out, f.rake);
  award_prize_box(*this, h, f, out);

  // The lobby's figures.
  keep_last(recent_pots, f.pot, room::kRecentPotsKept);
  keep_last(recent_ends, now_ms, room::kRecentPotsKept);

  note_actions_for_bots(*this, h, f);
  say_one_bot_line(*this, h, f, bb, now_ms, out);
  keep_history(*this, h, now_ms);

  // A tournament's next blind level.
  if (staged_rules) {
    (void)game.set_rules(*staged_rules);
    staged_rules.reset();
  }

  settle_seats(*this, h, out);

  // Everyone sees the table as it now stands.
  broadcast_views(out);
}

void Room::release_seat(SeatIndex seat, TickOutput& out) {
  if (const HandPlayer* p = game.player_at(seat); p && !p->folded) return;
  // While the hand is in play, what the player put in stays in the pot; only
  // the chips behind go home.
  const std::uint64_t behind = game.chips_behind(seat);
  const bool human = is_human(seat);
  std::optional<Seat> gone = game.take_seat_record(seat);
  if (!gone) return;
  if (human) room::book::cash(out, std::move(gone->name), behind);
  if (seat < seat_infos.size()) seat_infos[seat].reset();
  broadcast_views(out);
}

}  // namespace qev::poker
