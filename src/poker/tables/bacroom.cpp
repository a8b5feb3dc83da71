#include "poker/tables/bacroom.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/chips.hpp"

namespace qev::poker::tables {
namespace {

namespace bac = casino::baccarat;

std::int64_t signed_change(std::uint64_t next, std::uint64_t now) {
  // Five bets within a table's most stay far below 2^63.
  return static_cast<std::int64_t>(next) - static_cast<std::int64_t>(now);
}

constexpr std::uint64_t kSideCap = 25'000;  // Tie and pairs at tables up to 100,000

}  // namespace

BacRoom::BacRoom(std::uint64_t id_, std::string_view name_, std::uint64_t minimum, std::uint64_t maximum,
                 std::uint64_t now, OsRandom& random)
    : Frame(id_, name_, kSeats, random), min_bet(std::max<std::uint64_t>(minimum, 1)),
      max_bet(std::max(maximum, min_bet)), last_used(now), bot_stream(random.seed()) {}

void BacRoom::watch(std::string_view who, [[maybe_unused]] std::uint64_t now) { watchers.insert(std::string(who)); }

Answer<TickOutput> BacRoom::sit(std::string_view player, std::string_view display, SeatLook look, std::size_t seat,
                                std::uint64_t now) {
  if (Check c = check_sit(player, seat, false); !c) return fail(c.error());
  seat_human(seat, player, display, std::move(look));
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput BacRoom::leave(std::string_view player_, std::uint64_t now) {
  TickOutput out;
  const std::string player(player_);
  const auto seat = seat_of(player);
  if (!seat) return out;
  const std::uint64_t staked = total(seats[*seat]->bets);
  seats[*seat].reset();
  if (staked > 0) credit(out, player, staked);
  if (!any_human()) go_idle();
  view_for(now, out);
  return out;
}

Answer<std::int64_t> BacRoom::check_bets(std::string_view player, const Bets& bets) const {
  const BacSeat* s = human(player);
  if (!s) return fail(std::string(kSitFirst));
  if (Check c = check_limits(bets, min_bet, max_bet); !c) return fail(c.error());
  return signed_change(total(bets), total(s->bets));
}

Answer<TickOutput> BacRoom::place_bets(std::string_view player, const Bets& bets, const Seed& seed, bool ready,
                                       std::uint64_t now) {
  Answer<std::int64_t> change = check_bets(player, bets);
  if (!change) return fail(change.error());
  TickOutput out;
  if (*change < 0) credit(out, player, static_cast<std::uint64_t>(-*change));
  if (stage == Stage::idle) open_betting(now);
  BacSeat& s = *human(player);
  s.bets = bets;
  s.has_seed = true;
  s.seed = seed;
  s.ready = ready;
  if (total(bets) > 0) s.idle_rounds = 0;
  last_used = now;
  if (stage == Stage::betting && any_human() && every_human([](const BacSeat& x) { return x.ready; })) {
    deadline = std::min(deadline, now + kCutMs);
    std::uint64_t k = 1;
    for (auto& b : seats) {
      if (!b || !b->bot || b->ready) continue;
      b->bet_at = std::min(b->bet_at, now + 200 * k);
      ++k;
    }
  }
  view_for(now, out);
  return out;
}

Answer<TickOutput> BacRoom::add_bot(std::size_t seat, std::uint64_t now, OsRandom& random) {
  if (Check c = check_free(seat); !c) return fail(c.error());
  BacSeat& s = seat_bot(seat, kWord, kBotNames, random);
  s.bet_at = now + think_time(2400, *s.profile, bot_stream);
  TickOutput out;
  view_for(now, out);
  return out;
}

Answer<TickOutput> BacRoom::remove_bot(std::size_t seat, std::uint64_t now) {
  if (Check c = check_bot(seat); !c) return fail(c.error());
  seats[seat].reset();
  TickOutput out;
  view_for(now, out);
  return out;
}

TickOutput BacRoom::tick(std::uint64_t now, OsRandom& random) {
  TickOutput out;
  switch (stage) {
    case Stage::idle:
      if (any_human()) {
        open_betting(now);
        view_for(now, out);
      }
      break;
    case Stage::betting: {
      if (!any_human()) {
        go_idle();
        view_for(now, out);
        break;
      }
      if (bots_bet(now, false)) view_for(now, out);
      if (now < deadline) break;
      bots_bet(now, true);
      std::vector<std::string> idle;
      for (auto& s : seats) {
        if (!s || s->bot) continue;
        if (total(s->bets) == 0) ++s->idle_rounds;
        if (s->idle_rounds >= kIdleLimit) idle.push_back(s->player);
      }
      for (const std::string& who : idle) append(out, leave(who, now));
      if (!any_human()) {
        go_idle();
        view_for(now, out);
        break;
      }
      coup(now, random, out);
      break;
    }
    case Stage::round: break;
    case Stage::results:
      if (now < deadline) break;
      bot_stream = FairStream(random.seed());
      if (any_human())
        open_betting(now);
      else
        go_idle();
      view_for(now, out);
      break;
  }
  return out;
}

std::uint64_t BacRoom::chips_in_play(std::string_view who) const {
  const BacSeat* s = human(who);
  return s ? total(s->bets) : 0;
}

Check BacRoom::check_limits(const Bets& bets, std::uint64_t min_bet, std::uint64_t max_bet) {
  const std::uint64_t side_most = max_bet <= 100'000 ? std::min(max_bet, kSideCap) : max_bet;
  const struct {
    const char* label;
    std::uint64_t amount, most;
  } lines[] = {{"Player", bets.player, max_bet},
               {"Banker", bets.banker, max_bet},
               {"Tie", bets.tie, side_most},
               {"Player pair", bets.player_pair, side_most},
               {"Banker pair", bets.banker_pair, side_most}};
  for (const auto& l : lines)
    if (l.amount != 0 && (l.amount < min_bet || l.amount > l.most))
      return fail(fmt::format("{} here is {} to {}", l.label, min_bet, l.most));
  return {};
}

std::uint64_t BacRoom::think_time(double base, const BotProfile& profile, FairStream& stream) {
  return wait_time(stream, base, profile, 500, 9000);
}

std::string_view BacRoom::style_text(std::uint8_t table_style) {
  static constexpr std::string_view kStyles[] = {
      "Banker every coup: the best odds there are",
      "Banker, for the least",
      "Player, flat",
      "follows the shoe, with a tie or a pair on a whim",
      "bets against the shoe, and the tie when it's due",
  };
  return kStyles[std::min<std::size_t>(table_style, 4)];
}

std::uint64_t BacRoom::total(const Bets& b) {
  std::uint64_t sum = 0;
  for (const std::uint64_t v : {b.player, b.banker, b.tie, b.player_pair, b.banker_pair}) sum = sat_add(sum, v);
  return sum;
}

bool BacRoom::bots_bet(std::uint64_t now, bool force) {
  bool any = false;
  for (auto& s : seats) {
    if (!s || !s->bot || s->ready || (!force && s->bet_at > now)) continue;
    any = true;
    Bets bets = bot_bets(*s);
    if (!check_limits(bets, min_bet, max_bet)) bets = Bets{.banker = min_bet};
    s->bets = bets;
    s->ready = true;
  }
  return any;
}

Bets BacRoom::bot_bets(const BacSeat& s) {
  static constexpr std::uint64_t kSmall[] = {1, 1, 2, 2, 3};
  static constexpr std::uint64_t kLarge[] = {5, 10, 10, 20, 25};
  FairStream& r = bot_stream;
  const BotProfile& profile = *s.profile;
  std::uint64_t h = 1;
  switch (profile.bet_style) {
    case 1: h = kSmall[r.below(5)]; break;
    case 2: h = s.bet_mult; break;
    case 3: h = kLarge[r.below(5)]; break;
    default: break;
  }
  const std::uint64_t stake = std::min(std::max(sat_mul(h, min_bet), min_bet), max_bet);
  const std::optional<BacWinner> last_winner =
      history.empty() ? std::nullopt : std::optional<BacWinner>(history.back().winner);
  Bets b{};
  switch (profile.table_style) {
    case 0: b.banker = stake; break;
    case 1: b.banker = min_bet; break;
    case 2: b.player = stake; break;
    case 3:
      if (last_winner == BacWinner::player)
        b.player = stake;
      else
        b.banker = stake;
      if (r.below(5) == 0) b.tie = min_bet;
      if (r.below(6) == 0) b.player_pair = min_bet;
      break;
    default:
      if (last_winner == BacWinner::player)
        b.banker = stake;
      else if (last_winner == BacWinner::banker)
        b.player = stake;
      else
        b.tie = std::min(std::max(sat_mul(h, min_bet), min_bet), std::min(max_bet, kSideCap));
      if (r.below(4) == 0) b.banker_pair = min_bet;
      break;
  }
  return b;
}

void BacRoom::view_for([[maybe_unused]] std::uint64_t now, TickOutput& out) const {
  for (const std::string& who : seated_names()) out.views.push_back(who);
}

void BacRoom::open_betting(std::uint64_t now) {
  stage = Stage::betting;
  deadline = now + kWindowMs;
  for (auto& s : seats) {
    if (!s) continue;
    s->ready = false;
    if (s->bot) s->bet_at = now + think_time(2200, *s->profile, bot_stream);
  }
}

void BacRoom::go_idle() {
  for (auto& s : seats) {
    if (!s) continue;
    s->bets = {};
    s->ready = false;
  }
  stage = Stage::idle;
}

void BacRoom::coup(std::uint64_t now, OsRandom& random, TickOutput& out) {
  std::vector<SeedEntry> seeds = human_seeds([](const BacSeat&) { return true; });
  FairStream stream(room_seed(kLabel, server_seed, seeds, coup_no));
  const bac::Coup dealt = bac::deal_coup(stream);
  const bac::Settlement table = bac::settle(Bets{}, dealt.player, dealt.banker);
  const auto player_total = static_cast<std::uint8_t>(bac::total(dealt.player));
  const auto banker_total = static_cast<std::uint8_t>(bac::total(dealt.banker));
  for (auto& s : seats) {
    if (!s) continue;
    const std::uint64_t staked = total(s->bets);
    if (staked == 0) {
      s->last_bets.reset();
      s->paid = 0;
      continue;
    }
    const bac::Settlement settled = bac::settle(s->bets, dealt.player, dealt.banker);
    s->last_bets = s->bets;
    s->paid = settled.returned;
    const Bets bets = s->bets;
    s->bets = {};
    if (s->bot) {
      s->bet_mult = settled.returned > staked ? std::min<std::uint64_t>(2 * s->bet_mult, 8) : 1;
      continue;
    }
    if (settled.returned > 0) credit(out, s->player, settled.returned);
    book(out, s->player,
         casino::outcome::Baccarat{.bets = bets,
                                   .player = dealt.player,
                                   .banker = dealt.banker,
                                   .player_total = player_total,
                                   .banker_total = banker_total,
                                   .winner = settled.winner,
                                   .player_pair = settled.player_pair,
                                   .banker_pair = settled.banker_pair,
                                   .paid = settled.returned});
  }
  const bool natural = dealt.player.size() == 2 && dealt.banker.size() == 2 &&
                       (player_total >= 8 || banker_total >= 8);
  history.push_back(BacCoupLine{.player_pair = table.player_pair,
                                .banker_pair = table.banker_pair,
                                .natural = natural,
                                .winner = table.winner,
                                .total = std::max(player_total, banker_total)});
  while (history.size() > kHistory) history.pop_front();
  last = BacLast{.coup = coup_no,
                 .commit = commit,
                 .house = server_seed,
                 .seeds = std::move(seeds),
                 .player = dealt.player,
                 .banker = dealt.banker,
                 .winner = table.winner,
                 .player_pair = table.player_pair,
                 .banker_pair = table.banker_pair};
  ++coup_no;
  reseed(random);
  for (auto& s : seats) {
    if (!s) continue;
    s->ready = false;
    s->has_seed = false;
  }
  stage = Stage::results;
  deadline = now + kPauseMs;
  view_for(now, out);
}

}  // namespace qev::poker::tables
