// DrawRoom: what the roulette and baccarat rooms share. Their round is one
// draw made in the tick that ends the betting window; each seat keeps a
// stake (roulette chips, baccarat bets) that it may change until then, the
// difference of a smaller stake coming back at once; bots lay theirs on a
// private stream keyed afresh after every pause; members without a stake
// for too many draws in a row are stood up.
//
// A room R derives from DrawRoom<R, S, Stake, Msg> (Msg its table
// message) and gives: its constants
// (kSeats, kWord, kWindowMs, kCutMs, kIdleLimit, kOpenThinkMs,
// kSeatedThinkMs), `stake(seat)` for the seat's stake field, `total`,
// `check_limits` and `think_time`, `bot_stake` (a bot's choice, drawn from
// the bots' stream) and `fallback_stake` (what a bot lays when its choice
// breaks the limits), `seated_bot` (what a new bot seat adds), `draw`
// (the round itself, which ends in the results pause) and `view`.
//
// The member functions are compiled once per room, in the room's own file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "poker/msg/rooms.hpp"
#include "poker/tables/frame.hpp"

namespace qev::poker::tables {

template <class R, class S, class Stake, class Msg>
class DrawRoom : public Frame<S> {
 public:
  std::uint64_t min_bet = 1;
  std::uint64_t max_bet = 1;
  FairStream bot_stream;  // the bots' times and choices, never the draw

  // Limits: least = max(minimum, 1), most = max(maximum, least). The server
  // seed is the random source's first seed, the bots' stream its second.
  DrawRoom(std::uint64_t id, std::string_view name, std::uint64_t minimum, std::uint64_t maximum,
           std::size_t seat_count, OsRandom& random);

  TableRow lobby_entry() const;
  // Adds the name to the watchers; its view of the table, the reply.
  Msg watch(std::string_view who, std::uint64_t now);
  void unwatch(std::string_view who) { this->watchers.erase(std::string(who)); }

  // "you're sitting here already", "there's no such seat", "that seat's
  // taken".
  Answer<TickOutput> sit(std::string_view player, std::string_view display, SeatLook look, std::size_t seat,
                         std::uint64_t now);
  // Frees the seat in any stage; its stake comes back.
  TickOutput leave(std::string_view player, std::uint64_t now);
  // The signed change of the player's chips on the table that the new
  // stake means: "sit down first", or the table limits' refusal. Changes
  // nothing.
  Answer<std::int64_t> check_bets(std::string_view player, const Stake& next) const;
  // Replaces the player's stake (the refusals of check_bets); the
  // difference of a smaller stake comes back as a credit in the output.
  Answer<TickOutput> place_bets(std::string_view player, const Stake& next, const Seed& seed, bool ready,
                                std::uint64_t now);
  // "there's no such seat", "that seat's taken".
  Answer<TickOutput> add_bot(std::size_t seat, std::uint64_t now, OsRandom& random);
  // "there's no such seat", "there's no bot in that seat"; in any stage,
  // the bot's stake vanishing with it.
  Answer<TickOutput> remove_bot(std::size_t seat, std::uint64_t now);
  TickOutput tick(std::uint64_t now, OsRandom& random);

  // The stake of the name's seat as a human.
  std::uint64_t chips_in_play(std::string_view who) const;
  // Lets the bots whose time has come (all of them when forced) lay their
  // stakes; whether any did. A bot's stake never cuts the window.
  bool bots_bet(std::uint64_t now, bool force);

  void view_for(std::uint64_t now, TickOutput& out) const;

 protected:
  void open_betting(std::uint64_t now);
  void go_idle();

 private:
  R& self() { return static_cast<R&>(*this); }
  const R& self() const { return static_cast<const R&>(*this); }
};

}  // namespace qev::poker::tables
