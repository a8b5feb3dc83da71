/*
 * Plays the single-player casino games and answers the requests around them. A request goes from
 * handle to its arm in Arms, then to a function that checks it, takes the chips in a transaction,
 * draws the result from the house's and the member's seeds, and passes the outcome to settle and
 * landed. The member's session holds the next seed and number, an open blackjack hand and the
 * craps table. The commitment is checked before a seed is spent, and the at-risk entry is
 * rewritten after the session changes, since it is computed from the session.
 */
#include "casino/rounds.hpp"

#include <algorithm>
#include <limits>

#include "casino/books.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/pools.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/profile.hpp"
#include "casino/recovery.hpp"
#include "casino/rows.hpp"
#include "casino/sender.hpp"
#include "casino/tables.hpp"
#include "poker/casino/blackjack.hpp"
#include "poker/casino/chips.hpp"
#include "poker/casino/craps.hpp"
#include "poker/casino/dragon.hpp"
#include "poker/casino/round.hpp"
#include "poker/os_random.hpp"
#include "poker/progress/rounds.hpp"
#include "poker/tourney/friday.hpp"

namespace qev::casino::rounds {

namespace {

namespace pc = poker::casino;
namespace bet = requests::bet;
namespace res = poker::casino_res;
using records::CasinoGame;
using records::Feature;

constexpr std::string_view kOutOfStep = "out of step with the house: the casino is catching up, try again";
constexpr std::string_view kDragonGrown = "out of step with the house: your dragon's grown since; try again";
constexpr std::string_view kNewerQev = "this game needs a newer Qev";
constexpr std::uint8_t kLevelReels = 12;
constexpr std::uint8_t kLevelFeatures = 13;
constexpr std::uint64_t kJackpotEveryMs = 3'000;
constexpr std::uint64_t kDrinkChips = 5'000;
// Longer keys are refused before they are parsed or used to look anything up.
constexpr std::size_t kLongestKey = 40;

Refusal short_of(std::uint64_t cost, std::uint64_t chips) {
  return refuse("that's " + chips_text(cost) + " chips, and you have " + chips_text(chips));
}

// The session's commitment is the one the member was shown.
bool in_step(const ledger::CasinoSession& session, const poker::Seed& commit) {
  // The member sends back the commitment last shown. If another of the member's clients has played
  // a round since, the session has a new seed, the two differ, and the request is refused before
  // anything is spent.
  return pc::commit(session.seed) == commit;
}

// Spends the session's house seed: it takes a fresh one and the next
// number, whatever becomes of the round.
std::pair<poker::Seed, std::uint64_t> spend_seed(Casino& c, ledger::CasinoSession& session) {
  // The old pair is copied out before the session moves on. The change isn't handed to txn.keep,
  // so a round that fails to land has still used up its seed and the same draw can't come again.
  const auto used = std::make_pair(session.seed, session.nonce);
  session.seed = c.env.random.seed();
  session.nonce = poker::sat_add(session.nonce, 1);
  return used;
}

poker::PokerMsg casino_msg(poker::CasinoRes r) { return poker::PokerMsg(poker::msg::Casino{std::move(r)}); }

// The member's record in the transaction; a read that fails refuses.
Result<stored::Record*, Refusal> record_of(ledger::Txn& txn, std::string_view uid) {
  auto record = txn.record(uid);
  if (!record) return fail(internal(record.error()));
  return *record;
}

// Credits the payout, books the member's progress and the round, and
// builds the reply that reveals the round's seeds. Lands with `txn`.
poker::CasinoRes settle(Casino& c, ledger::Txn& txn, const Asker& who, stored::Record& record,
                        const pc::Outcome& outcome, const poker::Seed& house, const poker::Seed& client,
                        std::uint64_t nonce, std::optional<pc::craps::CrapsGame> craps) {
  const std::string_view uid = who.uid;
  const std::uint64_t now = c.wall_ms();
  const std::uint64_t paid = books::payout(outcome);
  // The stake left the record earlier, in play, dragon, blackjack_move or craps_bets, so only the
  // payout is added here.
  record.chips = poker::sat_add(record.chips, paid);
  const poker::progress::ProgressTally tally = poker::progress::record_round(record, outcome, day_of(now));
  txn.changed(uid);
  notify_record(c, txn, uid, round_gains(tally, outcome));

  auto fed = books::note_round(c, txn, uid, who.name, outcome);
  // settle returns a reply and no error, so a failure to note the round is left in the
  // transaction, where the commit in landed reports it.
  if (!fed) txn.poison(std::move(fed).error());
  else if (*fed) broadcast(c, txn, poker::CasinoRes(res::BigWinNews{**fed}));

  // Read after play has settled the slots pool in this transaction, so the figure already reflects
  // a win in this round.
  const std::uint64_t jackpot = ledger::jackpot(txn);
  // At most one jackpot message goes out per interval: after one at 10,000 ms, a slots round at
  // 12,999 sends none and one at 13,000 does. If the clock steps back the difference is 0 and
  // nothing is sent.
  if (std::holds_alternative<pc::outcome::Slots>(outcome) &&
      poker::sat_sub(now, c.state.jackpot_sent_ms) >= kJackpotEveryMs) {
    // keep comes before the assignment so that it holds the old time, should the transaction not
    // land.
    txn.keep(c.state.jackpot_sent_ms);
    c.state.jackpot_sent_ms = now;
    broadcast(c, txn, poker::CasinoRes(res::Jackpot{jackpot}));
  }

  // The session has moved past this round's seed by now. That is why `house` can be revealed below
  // while the session supplies only the commitment to the next seed.
  const ledger::CasinoSession& session = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
  poker::RoundReveal reveal;
  reveal.nonce = nonce;
  reveal.commit = pc::commit(house);
  reveal.server_seed = house;
  reveal.client_seed = client;
  reveal.outcome = outcome;
  reveal.next_commit = pc::commit(session.seed);
  reveal.next_nonce = session.nonce;
  reveal.chips = record.chips;
  reveal.jackpot = jackpot;
  reveal.craps = std::move(craps);
  return poker::CasinoRes(res::Round{std::move(reveal)});
}

// A round does nothing after its commit but answer: it lands with the
// casino's group of operations, and its answer waits for the group.
Result<poker::CasinoRes, Refusal> landed(ledger::Txn& txn, poker::CasinoRes reply) {
  // Callers build the reply as an argument, so settle's changes and hooks are already in the
  // transaction when it commits.
  if (auto s = txn.commit_in_group(); !s) return fail(not_saved(s.error()));
  return reply;
}

// ---- the requests

Reply open(Casino& c, std::string_view uid, std::uint8_t level) {
  const std::uint64_t now = c.wall_ms();
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return record.error();
  // From here on broadcast reaches this member; a Close request takes the member out again.
  c.state.casino_watchers.emplace(uid);
  const ledger::CasinoSession& session = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);

  poker::CasinoOverview v;
  v.chips = (*record)->chips;
  v.commit = pc::commit(session.seed);
  v.nonce = session.nonce;
  v.jackpot = ledger::jackpot(txn);
  // The first Friday Night that still takes registrations, else the next
  // one to come with what the pool would give it.
  const poker::Tourney* friday = nullptr;
  for (const auto& [id, t] : c.state.tables->tourneys) {
    if (t.owner == "qev:friday" && t.phase == poker::TourneyPhase::registering) {
      friday = &t;
      break;
    }
  }
  if (friday) {
    v.friday_ms = friday->rules.start_ms;
    v.friday_prize = friday->prize_pool();
  } else {
    v.friday_ms = poker::tourney::next_friday_ms(now);
    v.friday_prize = poker::sat_add(ledger::friday_pool(txn), ledger::kFridayHouseChips);
  }
  v.big_wins = casino::wins_for_client(books::wins(txn), level);
  if (session.blackjack) v.blackjack = pc::blackjack::view(session.blackjack->hand);
  v.craps = session.craps;
  v.stats.insert((*record)->casino.begin(), (*record)->casino.end());
  // Uses the same level that least_level demands for a dragon bet, so a client that can't play the
  // dragon isn't sent its state.
  if (level >= kLevelReels) {
    poker::DragonView dragon;
    for (const auto& [size, growth] : ledger::dragon_state(txn, uid)) dragon.growth.emplace_back(size, growth);
    dragon.pools = ledger::dragon_pools(txn);
    v.dragon = std::move(dragon);
  }
  for (std::uint8_t m = 0; m < ledger::kRowMachines; ++m) {
    if (ledger::is_progressive(m)) v.row_pools.emplace_back(m, ledger::row_pool(txn, m));
  }
  // The keys are copied first, so nothing that books::playing does with the presence map can
  // disturb a walk over it.
  std::vector<std::string> keys;
  for (const auto& [key, players] : c.state.casino_presence) keys.push_back(key);
  for (const std::string& key : keys) {
    const std::uint32_t n = books::playing(c, key, now);
    if (n > 0) v.playing.emplace_back(key, n);
  }
  std::sort(v.playing.begin(), v.playing.end());
  // The transaction is committed although this is mostly reading: the pool and win reads hand back
  // plain values, and a failure among them shows here. Hence the refusal is internal rather than
  // not_saved.
  if (auto s = txn.commit_in_group(); !s) return internal(s.error());
  return casino_msg(poker::CasinoRes(res::State{std::move(v)}));
}

Reply stats(Casino& c, const std::string& key) {
  if (key.size() > kLongestKey || (!pc::from_key(key) && !pc::is_stats_key(key))) {
    return refuse("there's no such game");
  }
  const std::uint64_t now = c.wall_ms();
  const std::uint64_t hour = hour_of(now), day = day_of(now);
  ledger::Txn txn = c.txn();
  const auto sum = [](const stored::Periods& periods, auto keep) {
    stored::PeriodStats total;
    for (const auto& [period, p] : periods) {
      if (!keep(period)) continue;
      total.rounds = poker::sat_add(total.rounds, p.rounds);
      total.wagered = poker::sat_add(total.wagered, p.wagered);
      total.paid = poker::sat_add(total.paid, p.paid);
    }
    return total;
  };
  poker::StatsView v;
  v.key = key;
  const stored::Periods hours = books::period_stats(txn, std::string(books::kHours) + key);
  const stored::Periods days = books::period_stats(txn, std::string(books::kDays) + key);
  // The current hour and the 23 before it: at hour 1,000, hour 977 counts (977 + 24 = 1,001) and
  // hour 976 doesn't. Adding to the period, rather than subtracting from the hour, avoids wrapping
  // for small values. The 7 and 28 day sums below work alike.
  v.periods[0] = sum(hours, [&](std::uint64_t h) { return poker::sat_add(h, 24) > hour; });
  v.periods[1] = sum(days, [&](std::uint64_t d) { return poker::sat_add(d, 7) > day; });
  v.periods[2] = sum(days, [&](std::uint64_t d) { return poker::sat_add(d, 28) > day; });
  // The all-time figures have a total of their own, so they don't depend on how many days are
  // stored.
  const stored::PeriodStats all = books::all_stats(txn, std::string(books::kAll) + key);
  v.periods[3] = stored::PeriodStats{all.rounds, all.wagered, all.paid};
  v.playing = books::playing(c, key, now);
  v.big = books::top_wins(txn, std::string(books::kBig) + key);
  v.lucky = books::top_wins(txn, std::string(books::kLucky) + key);
  if (auto s = txn.commit_in_group(); !s) return internal(s.error());
  return casino_msg(poker::CasinoRes(res::Stats{std::move(v)}));
}

// Called by play once the stake is taken and the seed spent. A hand that is over on the deal is
// settled at once and never enters the session; otherwise it waits there for blackjack_move.
Result<poker::CasinoRes, Refusal> deal_blackjack(Casino& c, ledger::Txn& txn, const Asker& who,
                                                 stored::Record& record, ledger::CasinoSession& session,
                                                 const poker::Seed& house, const poker::Seed& client,
                                                 std::uint64_t nonce, std::uint64_t chips) {
  const std::string_view uid = who.uid;
  pc::blackjack::BlackjackGame hand =
      pc::blackjack::start(chips, pc::round_stream(house, client, CasinoGame::blackjack, nonce));
  if (hand.phase == pc::blackjack::kOver) {
    return landed(txn, settle(c, txn, who, record, pc::Outcome(pc::blackjack::outcome(hand)), house, client, nonce,
                              std::nullopt));
  }
  txn.keep(session.blackjack);
  // The session already has its next seed, so the hand carries the seeds and number it was dealt
  // with; they are needed for the reveal when it ends. Until then the reply shows only the view of
  // the hand and the next commitment.
  session.blackjack = ledger::OpenBlackjack{std::move(hand), house, client, nonce};
  // Must follow the assignment above: the entry is computed from what the session holds, and
  // before it the new stake wouldn't count.
  mark_at_risk(c, txn, uid);
  txn.changed(uid);
  res::Blackjack open{pc::blackjack::view(session.blackjack->hand), record.chips, pc::commit(session.seed),
                      session.nonce};
  return landed(txn, poker::CasinoRes(std::move(open)));
}

// Takes no commitment and spends no seed, because the hand goes on with the stream it was given at
// the deal.
Reply blackjack_move(Casino& c, const Asker& who, records::BjAction action) {
  const std::string_view uid = who.uid;
  if (!c.state.at_risk_returned) return refuse(std::string(kNotReady));
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return record.error();
  stored::Record& r = **record;
  ledger::CasinoSession& session = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
  if (!session.blackjack) return refuse("there's no blackjack hand to play: deal one first");
  // Worked out and checked before act, which changes the hand in place; afterwards the hand may no
  // longer tell what the move costs.
  const std::uint64_t stake = pc::blackjack::extra_stake(session.blackjack->hand, action);
  if (stake > r.chips) {
    return move_short_of(action, stake, r.chips);
  }
  // The hand is kept before act alters it, so that the old one is what comes back if the move
  // doesn't land.
  txn.keep(session.blackjack);
  if (auto acted = pc::blackjack::act(session.blackjack->hand, action); !acted) return refuse(acted.error());
  r.chips -= stake;
  // Only the extra stake is charged here; play booked the take on the first stake when the hand
  // was dealt.
  ledger::add_house_take(txn, ledger::take(stake, ledger::kBlackjackExtraEdge), c.wall_ms());
  txn.changed(uid);

  // A Result needs a value from the start; both branches below replace this one.
  Result<poker::CasinoRes, Refusal> reply = fail(Refusal{});
  if (session.blackjack->hand.phase == pc::blackjack::kOver) {
    // The hand is moved out and the session cleared before the at-risk entry is rewritten, so a
    // finished hand no longer counts as riding. The copy must live until settle has used its
    // seeds.
    const ledger::OpenBlackjack done = std::move(*session.blackjack);
    session.blackjack.reset();
    mark_at_risk(c, txn, uid);
    reply = landed(txn, settle(c, txn, who, r, pc::Outcome(pc::blackjack::outcome(done.hand)), done.house,
                               done.client, done.nonce, std::nullopt));
  } else {
    mark_at_risk(c, txn, uid);
    res::Blackjack open{pc::blackjack::view(session.blackjack->hand), r.chips, pc::commit(session.seed),
                        session.nonce};
    reply = landed(txn, poker::CasinoRes(std::move(open)));
  }
  if (!reply) return reply.error();
  return casino_msg(std::move(*reply));
}

Reply craps_bets(Casino& c, std::string_view uid, const requests::CrapsBets& bets) {
  if (!c.state.at_risk_returned) return refuse(std::string(kNotReady));
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return record.error();
  stored::Record& r = **record;
  ledger::CasinoSession& session = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
  if (auto ok = pc::craps::check_bets(session.craps, bets); !ok) return refuse(ok.error());
  // The request carries the whole new layout, not a change to it, so only the difference moves.
  // From 500 to 800 staked takes 300 chips; from 500 to 200 gives 300 back. Comparing first keeps
  // the unsigned subtraction from wrapping.
  const std::uint64_t before = pc::craps::total_staked(session.craps.bets);
  const std::uint64_t after = pc::craps::total_staked(bets);
  if (after <= before) {
    r.chips = poker::sat_add(r.chips, before - after);
  } else if (r.chips < after - before) {
    return refuse("you don't have the chips for that");
  } else {
    r.chips -= after - before;
  }
  txn.keep(session.craps);
  // Only the bets are replaced; the rest of the craps table stays as the last roll left it. No
  // house take is booked for placing bets, since craps_roll charges it on what each roll wagers.
  session.craps.bets = bets;
  mark_at_risk(c, txn, uid);
  txn.changed(uid);
  if (auto s = txn.commit_in_group(); !s) return not_saved(s.error());
  return casino_msg(poker::CasinoRes(res::Craps{session.craps, r.chips}));
}

Reply craps_roll(Casino& c, const Asker& who, const poker::Seed& commit, const poker::Seed& client) {
  const std::string_view uid = who.uid;
  if (!c.state.at_risk_returned) return refuse(std::string(kNotReady));
  ledger::Txn txn = c.txn();
  ledger::CasinoSession& session = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
  if (!in_step(session, commit)) return refuse(std::string(kOutOfStep));
  // Both this check and the one on the commitment come before spend_seed, so a refused roll costs
  // the member no seed.
  if (pc::craps::total_staked(session.craps.bets) == 0) return refuse("put a bet down first");
  auto record = record_of(txn, uid);
  if (!record) return record.error();
  const auto [house, nonce] = spend_seed(c, session);
  poker::FairStream stream = pc::round_stream(house, client, CasinoGame::craps, nonce);
  // The roll works out a new table beside the session's, which lets the old one be kept before it
  // is replaced. No chips are taken here, as craps_bets took them when the bets went down.
  auto [table, outcome] = pc::craps::roll(session.craps, stream);
  txn.keep(session.craps);
  session.craps = table;
  mark_at_risk(c, txn, uid);
  // Reads the wager before the outcome is moved into settle below.
  ledger::add_house_take(txn, ledger::take(outcome.wagered, ledger::kCrapsRollEdge), c.wall_ms());
  auto reply = landed(txn, settle(c, txn, who, **record, pc::Outcome(std::move(outcome)), house, client, nonce,
                                  session.craps));
  if (!reply) return reply.error();
  return casino_msg(std::move(*reply));
}

Reply cheer(Casino& c, const Asker& who, std::uint64_t key, bool drink) {
  const std::string_view uid = who.uid;
  const std::uint64_t now = c.wall_ms();
  auto moment = std::find_if(c.state.cheer_moments.begin(), c.state.cheer_moments.end(),
                             [&](const CheerMoment& m) { return m.key == key; });
  // The window is open at its first millisecond and shut once exactly kMomentMs have gone by.
  if (moment == c.state.cheer_moments.end() || poker::sat_sub(now, moment->at_ms) >= books::kMomentMs) {
    return refuse("That win's moment has passed.");
  }
  if (moment->uid == uid) return refuse("That's your own win.");
  // A congratulation and a drink are separate entries, so a member may give one of each to the
  // same win, but neither twice.
  const std::pair<std::string, bool> pair{std::string(uid), drink};
  if (moment->cheers.contains(pair)) {
    return refuse(drink ? "You bought them a drink already." : "You congratulated them already.");
  }
  // Copied because the moment belongs to the shared list, which is searched again by key after the
  // commit instead of trusting this iterator.
  const std::string winner = moment->uid;
  ledger::Txn txn = c.txn();
  if (drink) {
    // Both sides of the drink land together, or neither does.
    auto buyer = record_of(txn, uid);
    if (!buyer) return buyer.error();
    if ((*buyer)->chips < kDrinkChips) return refuse("You don't have the chips for a drink.");
    // The buyer's pointer is used after this second read, so the transaction must hold both
    // records at once.
    auto receiver = record_of(txn, winner);
    if (!receiver) return receiver.error();
    (*buyer)->chips -= kDrinkChips;
    (*receiver)->chips = poker::sat_add((*receiver)->chips, kDrinkChips);
    txn.changed(uid);
    txn.changed(winner);
    notify_record(c, txn, uid);
    notify_record(c, txn, winner);
  }
  const poker::PokerMsg cheered = casino_msg(poker::CasinoRes(
      res::Cheered{std::string(who.name), drink, drink ? kDrinkChips : 0, key}));
  txn.after([&c, winner, cheered] { c.env.sender.to_member(winner, cheered); });
  // Commits by itself rather than with the group, because work follows: the cheer is noted only
  // once it has landed, so a drink that failed can be tried again.
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  for (CheerMoment& m : c.state.cheer_moments) {
    if (m.key == key) m.cheers.insert(pair);
  }
  return casino_msg(poker::CasinoRes(res::CheerSent{key, drink}));
}

}  // namespace

// Play requests are compared with this before anything else is done. A plain dragon bet needs
// level 12, a DragonPlus bet 13, and the bets not named here 11.
std::uint8_t least_level(const requests::Bet& b) {
  if (holds_alternative<bet::Reels>(b) || holds_alternative<bet::Dragon>(b)) return kLevelReels;
  if (holds_alternative<bet::Row>(b) || holds_alternative<bet::SlotsPlus>(b) ||
      holds_alternative<bet::DragonPlus>(b) || holds_alternative<bet::Remaster>(b)) {
    return kLevelFeatures;
  }
  return 11;
}

void broadcast(Casino& c, ledger::Txn& txn, const poker::CasinoRes& r) {
  // Zero means no lower limit. Only big-win news from the reels or the dragon is held back from
  // older clients.
  std::uint8_t least = 0;
  if (const auto* news = get_if<res::BigWinNews>(&r)) {
    if (news->win.game == CasinoGame::reels || news->win.game == CasinoGame::dragon) least = kLevelReels;
  }
  // The message is built now, but the watchers are walked when the transaction lands, so the list
  // used is the one of that moment.
  txn.after([&c, least, msg = casino_msg(r)] {
    for (const std::string& watcher : c.state.casino_watchers) {
      if (least > 0) c.env.sender.to_member_from(watcher, least, msg);
      else c.env.sender.to_member(watcher, msg);
    }
  });
}

// Plays one round of a bet. The checks run from the bet itself to the session and the chips, and
// all of them come before the seed is spent; the pools are settled before settle, which reports
// the jackpot.
Result<poker::CasinoRes, Refusal> play(Casino& c, const Asker& who, const poker::Seed& commit,
                                       const poker::Seed& client, const requests::Bet& b) {
  const std::string_view uid = who.uid;
  if (auto ok = pc::check(b); !ok) return fail(refuse(ok.error()));
  if (!c.state.at_risk_returned) return fail(refuse(std::string(kNotReady)));
  const std::uint64_t cost = pc::cost(b);
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return fail(record.error());
  stored::Record& r = **record;
  ledger::CasinoSession& session = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
  if (!in_step(session, commit)) return fail(refuse(std::string(kOutOfStep)));
  // The session has room for one open hand, and a second deal would overwrite the first along with
  // its stake.
  if (holds_alternative<bet::Blackjack>(b) && session.blackjack) {
    return fail(refuse("finish your blackjack hand first"));
  }
  if (r.chips < cost) return fail(short_of(cost, r.chips));
  r.chips -= cost;
  txn.changed(uid);
  const CasinoGame game = pc::game(b);
  const auto [house, nonce] = spend_seed(c, session);
  // Booked on the cost whether the round wins or loses, and before the blackjack branch so that a
  // deal is charged too.
  ledger::add_house_take(txn, ledger::round_take(cost, game), c.wall_ms());

  if (const auto* bj = get_if<bet::Blackjack>(&b)) {
    return deal_blackjack(c, txn, who, r, session, house, client, nonce, bj->chips);
  }

  // The progressive pool the round plays for.
  std::uint64_t pool = 0;
  std::optional<std::uint8_t> row_machine;
  if (game == CasinoGame::slots) {
    pool = ledger::slots_pool(ledger::jackpot(txn), b);
  } else if (const auto* row = get_if<bet::Row>(&b); row && ledger::is_progressive(row->machine)) {
    row_machine = row->machine;
  } else if (const auto* re = get_if<bet::Remaster>(&b); re && ledger::is_progressive(re->machine)) {
    row_machine = re->machine;
  }
  // Row and Remaster bets on a progressive machine share that machine's pool. The cost is passed
  // because the amount played for depends on it.
  if (row_machine) pool = ledger::row_pool_for(txn, *row_machine, cost);

  poker::FairStream stream = pc::round_stream(house, client, game, nonce);
  auto outcome = pc::play(b, stream, pool);
  // Leaving without a commit means that the chips taken above aren't stored; the seed stays spent.
  if (!outcome) return fail(refuse(outcome.error()));
  // The pool given to pc::play is the one settled here, so what the round could win and what
  // leaves the pool rest on the same figure.
  if (const auto* slots = std::get_if<pc::outcome::Slots>(&*outcome)) ledger::settle_jackpot(txn, *slots, pool);
  if (row_machine) ledger::settle_row_pool(txn, *row_machine, pool, ledger::progressive_won(*outcome));
  return landed(txn, settle(c, txn, who, r, *outcome, house, client, nonce, std::nullopt));
}

// Serves both dragon bets; a plain one arrives with Feature::spin. It stands apart from play
// because the stored growth and the dragon's own pools take part in the round.
Result<poker::CasinoRes, Refusal> dragon(Casino& c, const Asker& who, const poker::Seed& commit,
                                         const poker::Seed& client, std::uint64_t stake, std::uint32_t growth,
                                         Feature feature) {
  const std::string_view uid = who.uid;
  if (auto ok = pc::dragon::check_bet(stake, growth); !ok) return fail(refuse(ok.error()));
  if (!c.state.at_risk_returned) return fail(refuse(std::string(kNotReady)));
  const std::uint64_t cost = pc::cost(requests::Bet(bet::DragonPlus{stake, growth, feature}));
  ledger::Txn txn = c.txn();
  auto record = record_of(txn, uid);
  if (!record) return fail(record.error());
  stored::Record& r = **record;
  ledger::Growths dragons = ledger::dragon_state(txn, uid);
  // A stake without an entry counts as growth 0. If 3 is stored and the member sends 2, the bet
  // was made on an outdated view and is refused before the seed is spent.
  const std::uint32_t stored_growth = dragons.contains(stake) ? dragons.at(stake) : 0;
  if (growth != stored_growth) return fail(refuse(std::string(kDragonGrown)));
  ledger::CasinoSession& session = ledger::casino_session(c.state.casino_sessions, uid, c.env.random);
  if (!in_step(session, commit)) return fail(refuse(std::string(kOutOfStep)));
  if (r.chips < cost) return fail(short_of(cost, r.chips));
  r.chips -= cost;
  txn.changed(uid);
  const auto [house, nonce] = spend_seed(c, session);
  poker::FairStream stream = pc::round_stream(house, client, CasinoGame::dragon, nonce);
  ledger::add_house_take(txn, ledger::take(cost, ledger::kDragonEdge), c.wall_ms());
  // The pools are fed first and the round is played against the fed amounts, so this bet's own
  // share can be won in it. Settling then starts from the same amounts.
  const ledger::DragonPools fed = ledger::feed_dragon_pools(ledger::dragon_pools(txn), cost);
  pc::outcome::Dragon outcome = pc::dragon::play_feature(stake, growth, fed, feature, stream);
  ledger::settle_dragon_pools(txn, fed, outcome);
  // Growth is held per stake: only this stake's entry changes, though the whole map is written
  // back.
  dragons[stake] = outcome.growth_after;
  ledger::set_dragon_state(txn, uid, dragons);
  return landed(txn, settle(c, txn, who, r, pc::Outcome(std::move(outcome)), house, client, nonce, std::nullopt));
}

namespace {

namespace cr = requests::casino_req;

Reply as_reply(Result<poker::CasinoRes, Refusal> r) {
  if (!r) return std::move(r).error();
  return casino_msg(std::move(*r));
}

// Each casino request's arm. A request without one fails to compile.
struct Arms {
  // Arms holds references only, so it must not outlive the call to handle that makes it.
  Casino& c;
  const Asker& who;

  Reply operator()(const cr::Open&) { return open(c, who.uid, who.level); }
  Reply operator()(const cr::Stats& s) { return stats(c, s.key); }
  Reply operator()(const cr::Close&) {
    c.state.casino_watchers.erase(std::string(who.uid));
    return std::monostate{};
  }
  Reply operator()(const cr::Play& p) {
    // Tested before the bet is looked into: a client at level 12 sending a Row bet, which needs
    // 13, is told to update whatever its stake.
    if (who.level < least_level(p.bet)) return refuse(std::string(kNewerQev));
    // Dragon bets are led away from play, which neither compares the growth with the stored one
    // nor settles the dragon pools.
    if (const auto* d = get_if<bet::Dragon>(&p.bet)) {
      return as_reply(dragon(c, who, p.commit, p.seed, d->bet, d->growth, Feature::spin));
    }
    if (const auto* d = get_if<bet::DragonPlus>(&p.bet)) {
      // dragon checks only the stake and growth, so the full bet, feature included, has to be
      // checked before its cost is computed there.
      if (auto ok = pc::check(p.bet); !ok) return refuse(ok.error());
      return as_reply(dragon(c, who, p.commit, p.seed, d->bet, d->growth, d->feature));
    }
    return as_reply(play(c, who, p.commit, p.seed, p.bet));
  }
  Reply operator()(const cr::Blackjack& b) { return blackjack_move(c, who, b.action); }
  Reply operator()(const cr::CrapsBets& b) { return craps_bets(c, who.uid, b.bets); }
  Reply operator()(const cr::CrapsRoll& r) { return craps_roll(c, who, r.commit, r.seed); }
  Reply operator()(const cr::Cheer& ch) { return cheer(c, who, ch.cheer, ch.drink); }
};

}  // namespace

Reply handle(Casino& c, const Asker& who, const requests::CasinoReq& req) { return visit(Arms{c, who}, req); }

}  // namespace qev::casino::rounds
