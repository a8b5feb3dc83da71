// The member functions of DrawRoom (draw_room.hpp). Included only by the
// rooms' own files, each of which instantiates its DrawRoom once.
#pragma once

#include <utility>

#include "poker/tables/draw_room.hpp"

namespace qev::poker::tables {

// max_bet is computed from min_bet, so min_bet has to stay declared before it in the class. Limits
// of 0 and 0 become 1 and 1, and a maximum below the minimum is raised to it.
template <class R, class S, class Stake, class Msg>
DrawRoom<R, S, Stake, Msg>::DrawRoom(std::uint64_t id_, std::string_view name_, std::uint64_t minimum,
                                std::uint64_t maximum, std::size_t seat_count, OsRandom& random)
    : Frame<S>(id_, name_, seat_count, random), min_bet(std::max<std::uint64_t>(minimum, 1)),
      max_bet(std::max(maximum, min_bet)), bot_stream(random.seed()) {}

template <class R, class S, class Stake, class Msg>
TableRow DrawRoom<R, S, Stake, Msg>::lobby_entry() const {
  return TableRow{.id = this->id,
                  .name = this->name,
                  .min_bet = min_bet,
                  .max_bet = max_bet,
                  .people = this->people(),
                  .bots = this->bots()};
}

template <class R, class S, class Stake, class Msg>
Msg DrawRoom<R, S, Stake, Msg>::watch(std::string_view who, std::uint64_t now) {
  this->watchers.insert(std::string(who));
  return Msg{self().view(who, now)};
}

template <class R, class S, class Stake, class Msg>
Answer<TickOutput> DrawRoom<R, S, Stake, Msg>::sit(std::string_view player, std::string_view display, SeatLook look,
                                              std::size_t seat, std::uint64_t now) {
  if (Check c = this->check_sit(player, seat, false); !c) return fail(c.error());
  this->seat_human(seat, player, display, std::move(look));
  TickOutput out;
  view_for(now, out);
  return out;
}

template <class R, class S, class Stake, class Msg>
TickOutput DrawRoom<R, S, Stake, Msg>::leave(std::string_view player_, std::uint64_t now) {
  TickOutput out;
  const std::string player(player_);  // the seat that holds this name is about to go
  const auto seat = this->seat_of(player);
  if (!seat) return out;
  const std::uint64_t staked = R::total(R::stake(*this->seats[*seat]));
  this->seats[*seat].reset();
  if (staked > 0) credit(out, player, staked);
  // When the last human goes, the round is dropped at once and go_idle clears the bots' stakes;
  // the leaver's own stake has been credited by then.
  if (!this->any_human()) go_idle();
  view_for(now, out);
  return out;
}

// The result is the new total less the old: going from 50 to 20 gives -30, from 20 to 50 gives 30.
// place_bets runs the same check before it changes anything.
template <class R, class S, class Stake, class Msg>
Answer<std::int64_t> DrawRoom<R, S, Stake, Msg>::check_bets(std::string_view player, const Stake& next) const {
  const S* s = this->human(player);
  if (!s) return fail(std::string(kSitFirst));
  if (Check c = R::check_limits(next, min_bet, max_bet); !c) return fail(c.error());
  return signed_change(R::total(next), R::total(R::stake(*s)));
}

template <class R, class S, class Stake, class Msg>
Answer<TickOutput> DrawRoom<R, S, Stake, Msg>::place_bets(std::string_view player, const Stake& next, const Seed& seed,
                                                     bool ready, std::uint64_t now) {
  const Answer<std::int64_t> change = check_bets(player, next);
  if (!change) return fail(change.error());
  TickOutput out;
  // Only a smaller stake leaves a trace in the output, as a credit. A larger one adds no entry, so
  // the caller has to take the difference, which check_bets reports.
  if (*change < 0) credit(out, player, static_cast<std::uint64_t>(-*change));
  // This has to come before the seat is written, because open_betting clears every ready flag and
  // would wipe the one set below.
  if (this->stage == Stage::idle) open_betting(now);
  S& s = *this->human(player);
  R::stake(s) = next;
  s.has_seed = true;
  s.seed = seed;
  s.ready = ready;
  // An empty stake doesn't reset the idle count, so pressing ready without betting won't keep a
  // seat.
  if (R::total(next) > 0) s.idle_rounds = 0;
  if (this->stage == Stage::betting && this->every_human([](const S& x) { return x.ready; })) {
    // The minimum only ever brings the deadline nearer, so a late change of stake can't prolong
    // the window.
    this->deadline = std::min(this->deadline, now + R::kCutMs);
    this->hurry_bots(now, 200, 200, [](const S& x) { return !x.ready; });
  }
  view_for(now, out);
  return out;
}

template <class R, class S, class Stake, class Msg>
Answer<TickOutput> DrawRoom<R, S, Stake, Msg>::add_bot(std::size_t seat, std::uint64_t now, OsRandom& random) {
  if (Check c = this->check_free(seat); !c) return fail(c.error());
  S& s = this->seat_bot(seat, R::kWord, kBotNames, random);
  self().seated_bot(s);
  s.bet_at = now + R::think_time(R::kSeatedThinkMs, *s.profile, bot_stream);
  TickOutput out;
  view_for(now, out);
  return out;
}

template <class R, class S, class Stake, class Msg>
Answer<TickOutput> DrawRoom<R, S, Stake, Msg>::remove_bot(std::size_t seat, std::uint64_t now) {
  if (Check c = this->check_bot(seat); !c) return fail(c.error());
  this->seats[seat].reset();
  TickOutput out;
  view_for(now, out);
  return out;
}

template <class R, class S, class Stake, class Msg>
TickOutput DrawRoom<R, S, Stake, Msg>::tick(std::uint64_t now, OsRandom& random) {
  TickOutput out;
  switch (this->stage) {
    case Stage::idle:
      if (this->any_human()) {
        open_betting(now);
        view_for(now, out);
      }
      break;
    case Stage::betting:
      if (!this->any_human()) {
        go_idle();
        view_for(now, out);
        break;
      }
      if (bots_bet(now, false)) view_for(now, out);
      if (now < this->deadline) break;
      // Bots whose time hasn't come are made to bet now, so that each seated bot has made its
      // choice before the draw.
      bots_bet(now, true);
      for (const std::string& who :
           this->count_idle(R::kIdleLimit, [](const S& s) { return R::total(R::stake(s)) == 0; }))
        append(out, leave(who, now));
      // Standing up idle members may have removed the last human, and leave has then already gone
      // idle. Without this test the draw would run for bots alone.
      if (!this->any_human()) {
        go_idle();
        view_for(now, out);
        break;
      }
      self().draw(now, out);
      // The new server seed must come after the draw, which belongs to the old one. Members' seeds
      // are dropped too, so each draw needs them sent again.
      this->reseed(random);
      for (auto& s : this->seats) {
        if (!s) continue;
        s->ready = false;
        s->has_seed = false;
      }
      this->stage = Stage::results;
      this->deadline = now + R::kPauseMs;
      view_for(now, out);
      break;
    // The draw starts and ends within one tick, so this stage has nothing to wait for.
    case Stage::round: break;
    case Stage::results:
      if (now < this->deadline) break;
      // Renewed before open_betting, which already takes the bots' thinking times from this
      // stream.
      bot_stream = FairStream(random.seed());
      if (this->any_human())
        open_betting(now);
      else
        go_idle();
      view_for(now, out);
      break;
  }
  return out;
}

template <class R, class S, class Stake, class Msg>
std::uint64_t DrawRoom<R, S, Stake, Msg>::chips_in_play(std::string_view who) const {
  const S* s = this->human(who);
  return s ? R::total(R::stake(*s)) : 0;
}

template <class R, class S, class Stake, class Msg>
bool DrawRoom<R, S, Stake, Msg>::bots_bet(std::uint64_t now, bool force) {
  bool any = false;
  for (auto& s : this->seats) {
    // The ready flag marks a bot that has bet, so it chooses once per window, even when the forced
    // call follows a normal one in the same tick.
    if (!s || !s->bot || s->ready || (!force && s->bet_at > now)) continue;
    any = true;
    Stake next = self().bot_stake(*s);
    if (!R::check_limits(next, min_bet, max_bet)) next = self().fallback_stake();
    R::stake(*s) = std::move(next);
    s->ready = true;
  }
  return any;
}

template <class R, class S, class Stake, class Msg>
void DrawRoom<R, S, Stake, Msg>::view_for(std::uint64_t now, TickOutput& out) const {
  for (const std::string& who : this->seated_names()) Deliveries::to_player(out, who, Msg{self().view(who, now)});
}

// Stakes are left alone here, so one placed during the results pause carries over into the window.
// Its ready flag doesn't, and the member has to confirm again.
template <class R, class S, class Stake, class Msg>
void DrawRoom<R, S, Stake, Msg>::open_betting(std::uint64_t now) {
  this->stage = Stage::betting;
  this->deadline = now + R::kWindowMs;
  for (auto& s : this->seats) {
    if (!s) continue;
    s->ready = false;
    if (s->bot) s->bet_at = now + R::think_time(R::kOpenThinkMs, *s->profile, bot_stream);
  }
}

// Clears stakes without crediting them, so it may be called only when no human is seated; each
// caller tests any_human first. Bots' stakes are nobody's chips and can simply vanish.
template <class R, class S, class Stake, class Msg>
void DrawRoom<R, S, Stake, Msg>::go_idle() {
  for (auto& s : this->seats) {
    if (!s) continue;
    R::stake(*s) = Stake{};
    s->ready = false;
  }
  this->stage = Stage::idle;
}

}  // namespace qev::poker::tables
