#include "casino/ledger/chips_in_play.hpp"

#include "casino/state.hpp"
#include "casino/tables.hpp"
#include "poker/chips.hpp"

namespace qev::casino {

namespace {

// The sum over one kind of table of what `count` gives for the member.
template <class Map, class Count>
std::uint64_t over(const Map& rooms, Count count) {
  std::uint64_t sum = 0;
  for (const auto& [id, room] : rooms) sum = poker::sat_add(sum, count(room));
  return sum;
}

}  // namespace

std::uint64_t chips_in_play(const State& state, std::string_view uid) {
  const Tables& t = *state.tables;
  std::uint64_t sum = over(t.tables, [&](const poker::Room& r) { return r.chips_in_play(uid); });
  // The buy-in of each entry of the member still in a registering or
  // running tournament.
  sum = poker::sat_add(sum, over(t.tourneys, [&](const poker::Tourney& r) { return r.chips_at_stake(uid); }));
  sum = poker::sat_add(sum, over(t.bj_rooms, [&](const auto& r) { return r.chips_in_play(uid); }));
  sum = poker::sat_add(sum, over(t.craps_rooms, [&](const auto& r) { return r.chips_in_play(uid); }));
  // Baccarat and roulette: at the first seat that holds the member, what it
  // has laid.
  sum = poker::sat_add(sum, over(t.bac_rooms, [&](const poker::tables::BacRoom& r) -> std::uint64_t {
                         const auto* seat = r.human(uid);
                         return seat ? poker::tables::BacRoom::total(seat->bets) : 0;
                       }));
  sum = poker::sat_add(sum, over(t.rl_rooms, [&](const poker::tables::RlRoom& r) -> std::uint64_t {
                         const auto* seat = r.human(uid);
                         return seat ? poker::tables::RlRoom::total(seat->chips) : 0;
                       }));
  sum = poker::sat_add(sum, over(t.dom_rooms, [&](const auto& r) { return r.chips_in_play(uid); }));
  // A payout that has left its table and not yet reached the bank.
  if (auto it = state.owed.find(uid); it != state.owed.end()) sum = poker::sat_add(sum, it->second);
  return sum;
}

}  // namespace qev::casino
