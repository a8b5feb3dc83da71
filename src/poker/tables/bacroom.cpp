/*
 * Plays one baccarat coup per round for a table of people and bots, supplying the game's own steps
 * to the shared DrawRoom base. Stakes wait in the seats until draw, which deals a coup from the
 * room seed, settles the seats that staked, clears their bets and stores the outcome in history
 * and last. Bots then react to it: bot_stake reads the newest line of history, and draw raises or
 * resets their multiplier. view copies this state out for one viewer and changes nothing.
 */
#include "poker/tables/bacroom.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "poker/chips.hpp"
#include "poker/tables/draw_room_impl.hpp"

namespace qev::poker::tables {
namespace {

namespace bac = casino::baccarat;

constexpr std::uint64_t kSideCap = 25'000;  // Tie and pairs at tables up to 100,000

}  // namespace

// A stake of 0 means that bet isn't made, so it passes although it is below min_bet. Tie and pairs
// have their own top: 10000 when max_bet is 10000, 25000 when it is 50000, and the full 200000
// when it is 200000.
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
  // Styles above 4 share the last text just as they share the default branch of bot_stake, so the
  // texts and that switch have to stay in step.
  return kStyles[std::min<std::size_t>(table_style, 4)];
}

std::uint64_t BacRoom::total(const Bets& b) {
  std::uint64_t sum = 0;
  // The sum saturates instead of wrapping, so a seat with stakes can't come out as 0, which draw
  // takes as sitting the coup out.
  for (const std::uint64_t v : {b.player, b.banker, b.tie, b.player_pair, b.banker_pair}) sum = sat_add(sum, v);
  return sum;
}

Bets BacRoom::bot_stake(const BacSeat& s) {
  FairStream& r = bot_stream;
  const BotProfile& profile = *s.profile;
  const std::uint64_t h = bet_factor(s, r);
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
      // After a tie, or before the first coup, neither side is bet: the stake goes on the tie,
      // held to kSideCap even where max_bet is above 100000.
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

void BacRoom::draw([[maybe_unused]] std::uint64_t now, TickOutput& out) {
  std::vector<SeedEntry> seeds = human_seeds([](const BacSeat&) { return true; });
  FairStream stream(room_seed(kLabel, server_seed, seeds, coup_no));
  const bac::Coup dealt = bac::deal_coup(stream);
  // Settling empty bets yields the winner and the pair flags alone, so history and last are filled
  // even when nobody staked.
  const bac::Settlement table = bac::settle(Bets{}, dealt.player, dealt.banker);
  const auto player_total = static_cast<std::uint8_t>(bac::total(dealt.player));
  const auto banker_total = static_cast<std::uint8_t>(bac::total(dealt.banker));
  for (auto& s : seats) {
    if (!s) continue;
    const std::uint64_t staked = total(s->bets);
    // Wiping last_bets and paid keeps view from showing an older coup's figures for a seat that
    // sat this one out.
    if (staked == 0) {
      s->last_bets.reset();
      s->paid = 0;
      continue;
    }
    const bac::Settlement settled = bac::settle(s->bets, dealt.player, dealt.banker);
    s->last_bets = s->bets;
    s->paid = settled.returned;
    // Copied before the seat is cleared, because the result below still needs the stakes.
    const Bets bets = s->bets;
    s->bets = {};
    if (s->bot) {
      // Bots get no credit and no result. Coups that return more than was staked take the
      // multiplier through 1, 2, 4 and 8, where it stays; getting just the stake back resets it to
      // 1.
      s->bet_mult = settled.returned > staked ? std::min<std::uint64_t>(2 * s->bet_mult, 8) : 1;
      continue;
    }
    if (settled.returned > 0) credit(out, s->player, settled.returned);
    out.results.emplace_back(result::Baccarat{
        s->player, casino::outcome::Baccarat{.bets = bets,
                                   .player = dealt.player,
                                   .banker = dealt.banker,
                                   .player_total = player_total,
                                   .banker_total = banker_total,
                                   .winner = settled.winner,
                                   .player_pair = settled.player_pair,
                                   .banker_pair = settled.banker_pair,
                                   .paid = settled.returned}});
  }
  const bool natural = dealt.player.size() == 2 && dealt.banker.size() == 2 &&
                       (player_total >= 8 || banker_total >= 8);
  history.push_back(BacCoupLine{.winner = table.winner,
                                .player_pair = table.player_pair,
                                .banker_pair = table.banker_pair,
                                .natural = natural,
                                .total = std::max(player_total, banker_total)});
  while (history.size() > kHistory) history.pop_front();
  last = BacReveal{.coup = coup_no,
                 .commit = commit,
                 .house = server_seed,
                 .seeds = std::move(seeds),
                 .player = dealt.player,
                 .banker = dealt.banker,
                 .winner = table.winner,
                 .player_pair = table.player_pair,
                 .banker_pair = table.banker_pair};
  // Raised last, since both the room seed and the reveal above use the number of the coup just
  // dealt.
  ++coup_no;
}

BacView BacRoom::view(std::string_view viewer, std::uint64_t now) const {
  BacView v{.id = id,
            .name = name,
            .min_bet = min_bet,
            .max_bet = max_bet,
            .stage = round_stage(stage),
            .ms_left = ms_left(now),
            .coup_no = coup_no,
            .commit = commit,
            .last = last,
            .history = {history.begin(), history.end()},
            .my_seat = seat_of(viewer)};
  for (const auto& s : seats) {
    if (!s) {
      // An empty seat still takes a place, so positions in v.seats match my_seat.
      v.seats.emplace_back();
      continue;
    }
    v.seats.push_back(BacSeatView{.player = s->player,
                                  .name = s->name,
                                  .bot = s->bot,
                                  .level = s->look.level,
                                  .frame = s->look.frame,
                                  .bets = s->bets,
                                  .ready = s->ready,
                                  .last_bets = s->last_bets.value_or(Bets{}),
                                  .paid = s->paid,
                                  .style = std::string(s->bot ? style_text(s->profile->table_style) : "")});
  }
  return v;
}

template class DrawRoom<BacRoom, BacSeat, Bets, msg::Bac>;

}  // namespace qev::poker::tables
