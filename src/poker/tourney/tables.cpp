// A tournament's tables: opening them, seating players, the start with its
// drawn seating order, the clock before and after play, and taking the
// tables down once it is over.
#include <algorithm>
#include <numeric>

#include "poker/chips.hpp"
#include "poker/os_random.hpp"
#include "poker/tourney/payouts.hpp"
#include "poker/tourney/seating.hpp"
#include "poker/tourney/tourney.hpp"
#include "proto/unicode.hpp"

namespace qev::poker {
namespace {

// Tournament tables take no buy-ins: the widest range a table allows.
constexpr std::uint64_t kLeastBuyInBb = 1;
constexpr std::uint64_t kMostBuyInBb = 4'611'686'018'427'387'903;
// The part of the tournament's name a table's name keeps, in characters, so
// that " · table " and its number still fit the 40 a table's name may have.
constexpr std::size_t kTableNameChars = 28;

std::string first_chars(std::string_view text, std::size_t n) {
  std::u32string chars = unicode::decode(text);
  if (chars.size() > n) chars.resize(n);
  return unicode::encode(chars);
}

}  // namespace

Room* Tourney::table(std::uint64_t table_id) {
  const auto it = tables.find(table_id);
  return it == tables.end() ? nullptr : &it->second;
}

const Room* Tourney::table(std::uint64_t table_id) const {
  const auto it = tables.find(table_id);
  return it == tables.end() ? nullptr : &it->second;
}

std::optional<std::uint64_t> Tourney::table_of(std::string_view name) const {
  for (const auto& [table_id, room] : tables) {
    if (room.seat_of(name)) return table_id;
  }
  return std::nullopt;
}

std::uint64_t Tourney::new_table(std::uint64_t& next_table_id) {
  const std::uint64_t table_id = next_table_id++;
  const BlindLevel& blinds = rules.levels[std::min<std::uint64_t>(level, rules.levels.size() - 1)];
  const Rules table_rules{rules.variant, rules.limit, blinds.small, blinds.big, blinds.ante, rules.seats};
  const std::string name =
      first_chars(rules.name, kTableNameChars) + " · table " + std::to_string(tables.size() + 1);
  // The rules passed the tournament's checks, its blinds every table's, and
  // a tournament never holds enough tables to make the name too long.
  Room room = std::move(*Room::create(table_id, name, owner, table_rules, kLeastBuyInBb, kMostBuyInBb));
  room.tourney = id;
  tables.insert_or_assign(table_id, std::move(room));
  return table_id;
}

bool Tourney::seat_player(std::string_view uid, std::string_view name, const SeatLook& look,
                          std::uint8_t seat_level, std::uint64_t chips, std::uint32_t missed_turns,
                          TickOutput& out) {
  const std::optional<std::uint64_t> table_id = tourney::pick_table(tables);
  if (!table_id) return false;
  Room& room = tables.at(*table_id);
  const std::vector<SeatIndex> free = room.open_seats();
  const std::uint64_t bytes = std::accumulate(uid.begin(), uid.end(), std::uint64_t{0},
                                              [](std::uint64_t sum, char c) { return sum + static_cast<unsigned char>(c); });
  const SeatIndex seat = free[bytes % free.size()];
  if (!room.seat_entrant(uid, name, seat, chips, look, seat_level, out)) return false;
  if (missed_turns > 0) room.set_missed_turns(seat, missed_turns);
  return true;
}

void Tourney::seat_anywhere(std::string_view uid, std::string_view name, const SeatLook& look,
                            std::uint8_t seat_level, std::uint64_t chips, std::uint32_t missed_turns,
                            std::uint64_t& next_table_id, TickOutput& out) {
  if (seat_player(uid, name, look, seat_level, chips, missed_turns, out)) return;
  // Every table is full (a late registration can fill the last seat): a
  // player without a seat could never bust, and the tournament never end.
  // The new table is evened out by the balancing.
  new_table(next_table_id);
  (void)seat_player(uid, name, look, seat_level, chips, missed_turns, out);
}

void Tourney::start_or_cancel(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random,
                              TickOutput& out) {
  if (entrants.size() >= std::max<std::uint64_t>(rules.min_players, 2)) {
    start(now_ms, next_table_id, random, out);
  } else {
    call_off(now_ms, out);
  }
}

void Tourney::start(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random, TickOutput& out) {
  phase = TourneyPhase::running;
  clock_ms = now_ms;
  level = 0;

  const std::uint64_t count = entrants.size();
  const std::uint64_t table_count = (count + rules.seats - 1) / rules.seats;
  std::vector<Room*> in_order;
  for (std::uint64_t i = 0; i < table_count; ++i) in_order.push_back(&tables.at(new_table(next_table_id)));

  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  for (std::uint64_t i = count; i >= 2; --i) {
    const std::uint32_t j = random.below(static_cast<std::uint32_t>(i));
    std::swap(order[i - 1], order[j]);
  }

  // The tables fill in turn, so they differ by at most one player. Each
  // seating's views would be outdated by the next: the members get one
  // snapshot each once everyone sits.
  TickOutput seating;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const Entrant& e = entrants[order[k]];
    Room& room = *in_order[k % in_order.size()];
    (void)room.seat_entrant(e.uid, e.name, room.open_seats().front(), rules.stack, e.look, e.seat_level(), seating);
  }

  if (rules.bomb) {
    multiplier = tourney::bomb_multiplier(random.below(10'000));
    spun_ms = now_ms;
    clock_ms = sat_add(now_ms, kBombPauseMs);
    for (auto& [table_id, room] : tables) room.held = true;
  }

  for (const auto& [table_id, room] : tables) {
    for (std::string_view member : room.human_names()) {
      Deliveries::to_player(out, member, msg::Snapshot{room.view_for(member)});
    }
  }
  broadcast_view(out);
}

TickOutput Tourney::tick(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random) {
  TickOutput out;
  switch (phase) {
    case TourneyPhase::registering: tick_registering(now_ms, next_table_id, random, out); break;
    case TourneyPhase::running: tick_running(now_ms, next_table_id, random, out); break;
    case TourneyPhase::finished: tick_finished(now_ms, out); break;
    case TourneyPhase::cancelled: break;
  }
  return out;
}

void Tourney::tick_registering(std::uint64_t now_ms, std::uint64_t& next_table_id, OsRandom& random,
                               TickOutput& out) {
  if (is_sit_and_go()) {
    if (entrants.size() < rules.max_players) {
      if (now_ms < rules.start_ms) return;
      if (std::none_of(entrants.begin(), entrants.end(), [](const Entrant& e) { return e.member(); })) {
        call_off(now_ms, out);
        return;
      }
      // The start's own view follows: no view per bot.
      while (entrants.size() < rules.max_players) append_bot(Level::regular);
    }
  } else if (now_ms < rules.start_ms) {
    return;
  }
  start_or_cancel(now_ms, next_table_id, random, out);
}

void Tourney::tick_finished(std::uint64_t now_ms, TickOutput& out) {
  if (!close_tables_ms || now_ms < *close_tables_ms) return;
  close_tables_ms.reset();
  for (const auto& [table_id, room] : tables) {
    for (const std::string& name : room.audience()) Deliveries::to_player(out, name, msg::Closed{table_id});
  }
  tables.clear();
}

}  // namespace qev::poker
