#include "casino/ops/stakes.hpp"

#include <string>
#include <utility>

#include "base/log.hpp"
#include "casino/books.hpp"
#include "casino/casino.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/log_targets.hpp"
#include "casino/payouts.hpp"
#include "casino/profile.hpp"
#include "casino/rounds.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "poker/casino/round.hpp"
#include "poker/progress/rounds.hpp"
#include "poker/room/delivery.hpp"

namespace qev::casino::rooms {

namespace {

namespace pc = poker::casino;
namespace result = poker::result;

// Books one player's finished round: the dominó house take, the round on
// the player's record and in the casino's books, and the profile with the
// round's gains once stored. All of it lands, or none of it and nothing is
// shown: the round then goes unbooked (it moved no chips).
void book_round(Casino& c, const std::string& uid, pc::Outcome outcome, std::uint64_t take_bp) {
  const std::uint64_t now = c.wall_ms();
  ledger::Txn txn = c.txn();
  // The winner was paid net of it: owed to the house should this not land.
  if (take_bp > 0) book_take(c, txn, ledger::take(pc::wagered(outcome), take_bp), now);
  auto record = txn.record(uid);
  if (!record) {
    log::error(kCasinoTarget, "casino: a table round could not be booked", {{"error", record.error().message()}});
    return;
  }
  const poker::progress::ProgressTally tally = poker::progress::record_round(**record, outcome, day_of(now));
  txn.changed(uid);
  notify_record(c, txn, uid, round_gains(tally, outcome));
  // Her sessions' name: one who has left the casino since is read from the
  // database, as nothing else holds her name any more.
  auto fed = books::note_round(c, txn, uid, display_name(c.env.members, txn.conn(), uid), outcome);
  if (!fed) txn.poison(std::move(fed).error());
  else if (*fed) rounds::broadcast(c, txn, poker::CasinoRes(poker::casino_res::BigWinNews{**fed}));
  if (auto s = txn.commit_in_group(); !s) {
    log::error(kCasinoTarget, "casino: a table round could not be booked", {{"error", s.error().message()}});
  }
}

}  // namespace

std::uint64_t stake_take_bp(TableGame game) {
  switch (game) {
    case TableGame::blackjack: return 25;
    case TableGame::craps: return 70;
    case TableGame::baccarat: return 53;
    case TableGame::roulette: return 100;
    case TableGame::domino: return 0;
  }
  return 0;
}

void take_stake(Casino& c, ledger::Txn& txn, TableGame game, std::string_view uid, stored::Record& record,
                std::uint64_t stake) {
  if (stake == 0) return;
  record.chips -= stake;
  if (const std::uint64_t bp = stake_take_bp(game); bp > 0) {
    ledger::add_house_take(txn, ledger::take(stake, bp), c.wall_ms());
  }
  txn.changed(uid);
  notify_record(c, txn, uid);
}

void settle(Casino& c, poker::TickOutput&& out) {
  // A casino room names the recipient of each of its messages.
  for (const poker::Delivery& d : out.messages) {
    if (d.to) c.env.sender.to_member(*d.to, d.msg);
  }
  for (poker::TableResult& r : out.results) {
    if (const auto* cash = get_if<result::Cash>(&r)) {
      (void)pay(c, cash->name, cash->chips);
    } else if (auto* bj = get_if<result::Blackjack>(&r)) {
      book_round(c, bj->member, pc::Outcome(std::move(bj->round)), 0);
    } else if (auto* bac = get_if<result::Baccarat>(&r)) {
      book_round(c, bac->member, pc::Outcome(std::move(bac->coup)), 0);
    } else if (auto* rl = get_if<result::Roulette>(&r)) {
      book_round(c, rl->member, pc::Outcome(std::move(rl->spin)), 0);
    } else if (auto* dom = get_if<result::Domino>(&r)) {
      book_round(c, dom->member, pc::Outcome(std::move(dom->hand)), kDominoSettleBp);
    } else if (auto* craps = get_if<result::Craps>(&r)) {
      book_round(c, craps->member, std::move(craps->outcome), 0);
    }
    // The rooms report nothing else (prize boxes, hands and ratings are the
    // poker tables').
  }
}

}  // namespace qev::casino::rooms
