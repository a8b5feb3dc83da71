/*
 * Takes one decoded request from an asker to the operation that answers it. handle first compares
 * the asker's level with a table of op ranges and refuses when it is too low; otherwise it visits
 * the request with Arms, which calls one handler and returns its Reply. Both steps go by the
 * request's place in the ToServer variant, so the order of its alternatives decides which ops a
 * gate covers. Nothing is kept between calls: state lives in the Casino passed through.
 */
#include "casino/entry.hpp"

#include <concepts>

#include "casino/bonfire.hpp"
#include "casino/casino.hpp"
#include "casino/ops/casino_tables.hpp"
#include "casino/ops/chat.hpp"
#include "casino/ops/claims.hpp"
#include "casino/ops/cms.hpp"
#include "casino/ops/poker_tables.hpp"
#include "casino/ops/staff_ops.hpp"
#include "casino/ops/tourneys.hpp"
#include "casino/rounds.hpp"
#include "proto/requests/index_of.hpp"
#include "proto/requests/poker/to_server.hpp"

namespace qev::casino {

namespace {

namespace ts = requests::to_server;

// The position of T in ToServer, fixed at compile time and comparable with req.index().
template <class T>
constexpr std::size_t op = requests::index_of<requests::ToServer, T>;

// A run of neighbouring alternatives of ToServer that needs at least `level`. An op inserted
// between `first` and `last` in the variant falls under the gate without any change here.
struct Gate {
  std::size_t first, last;  // ops, both included
  std::uint8_t level;
  std::string_view refusal;
};

// Ranges must not overlap, because level_gate stops at the first one that holds the index. An
// asker of level 13 may use the blackjack, roulette and chat ops but is refused at dominó, which
// needs 15. A gate for a single op names it as both first and last.
constexpr Gate kGates[] = {
    {op<ts::BjTables>, op<ts::BjNew>, 12, "blackjack tables need a newer Qev"},
    {op<ts::DomTables>, op<ts::DomNew>, 15, "dominó tables need a newer Qev"},
    {op<ts::CrapsTables>, op<ts::CrapsBot>, 12, "craps tables need a newer Qev"},
    {op<ts::BacTables>, op<ts::BacBot>, 12, "baccarat tables need a newer Qev"},
    {op<ts::RlTables>, op<ts::RlBot>, 13, "roulette tables need a newer Qev"},
    {op<ts::Bonfire>, op<ts::BonfireLight>, 12, "the Bonfire needs a newer Qev"},
    {op<ts::GameEmote>, op<ts::GameEmote>, 12, "emotes at the casino's tables need a newer Qev"},
    {op<ts::CasinoChat>, op<ts::CasinoChatDelete>, 13, "the casino's chat needs a newer Qev"},
};

// The table rooms serve each op they declare a serve for.
template <class Op>
concept TableRoomOp = requires(Casino& c, const Asker& who, const Op& op) {
  { rooms::serve(c, who, op) } -> std::same_as<Reply>;
};

// Each op's arm. An op without one fails to compile; an op the casino does
// not serve would get an arm that answers kNotServed.
struct Arms {
  // References only: an Arms is built for one visit and must not outlive the handle call that made
  // it.
  Casino& c;
  const Asker& who;

  // The gate has seen just the index of ts::Casino, not which request is nested in it. A level
  // needed by one nested request cannot be expressed in kGates; the same goes for ts::Cms.
  Reply operator()(const ts::Casino& r) { return rounds::handle(c, who, r.req); }
  Reply operator()(const ts::Bonfire&) { return bonfire::handle(c, who, false); }
  // Shares its function with ts::Bonfire; only the flag differs. Whether this asker may light the
  // fire is settled in bonfire::handle, since the gate knows levels and not roles.
  Reply operator()(const ts::BonfireLight&) { return bonfire::handle(c, who, true); }

  // Profiles, claims, staff, the control room and the chat.
  Reply operator()(const ts::Daily&) { return claims::daily(c, who); }
  Reply operator()(const ts::Equip& r) { return claims::equip(c, who, r.id); }
  Reply operator()(const ts::HideTitle& r) { return claims::hide_title(c, who, r.hide); }
  // The asker is not passed on, so this reply cannot depend on who asks; ratings and the chat log
  // are the same.
  Reply operator()(const ts::Leaderboard&) { return claims::leaderboard(c); }
  Reply operator()(const ts::ClaimEmber&) { return claims::claim_ember(c, who); }
  Reply operator()(const ts::ClaimWeekly&) { return claims::claim_weekly(c, who); }
  Reply operator()(const ts::Ratings&) { return claims::ratings(c); }
  // No role is looked at in this struct or in the gate. The staff handlers receive `who`, so a new
  // staff arm must pass it on too.
  Reply operator()(const ts::Staff&) { return staff_ops::staff(c, who); }
  Reply operator()(const ts::SetRole& r) { return staff_ops::set_role(c, who, r); }
  Reply operator()(const ts::Gift& r) { return staff_ops::gift(c, who, r); }
  Reply operator()(const ts::TakeChips& r) { return staff_ops::take_chips(c, who, r); }
  Reply operator()(const ts::StaffLogAll&) { return staff_ops::staff_log_all(c, who); }
  Reply operator()(const ts::DropPrize& r) { return staff_ops::drop_prize(c, who, r); }
  Reply operator()(const ts::GmCertAsk&) { return staff_ops::gm_cert_ask(c, who); }
  Reply operator()(const ts::GmProof& r) { return staff_ops::gm_proof(c, who, r); }
  Reply operator()(const ts::Cms& r) { return control_room::handle(c, who, r.req); }
  Reply operator()(const ts::CasinoChat& r) { return chat::post(c, who, r.text); }
  Reply operator()(const ts::CasinoChatLog&) { return chat::log(c); }
  Reply operator()(const ts::CasinoChatDelete& r) { return chat::remove(c, who, r.id); }
  // Emotes at the casino's tables name their game as well as the table; ts::Emote below belongs to
  // the poker tables and has its own handler.
  Reply operator()(const ts::GameEmote& r) { return chat::game_emote(c, who, r.game, r.table, r.emote); }

  // Poker tables.
  Reply operator()(const ts::Lobby&) { return poker_tables::lobby(c, who); }
  // The poker table handlers that need details take the whole op, so a field added to one reaches
  // its handler without a change here.
  Reply operator()(const ts::Create& r) { return poker_tables::create(c, who, r); }
  Reply operator()(const ts::Watch& r) { return poker_tables::watch(c, who, r); }
  Reply operator()(const ts::Unwatch& r) { return poker_tables::unwatch(c, who, r); }
  Reply operator()(const ts::Sit& r) { return poker_tables::sit(c, who, r); }
  Reply operator()(const ts::Stand& r) { return poker_tables::stand(c, who, r); }
  Reply operator()(const ts::SitOut& r) { return poker_tables::sit_out(c, who, r); }
  Reply operator()(const ts::Muck& r) { return poker_tables::muck(c, who, r); }
  Reply operator()(const ts::Straddle& r) { return poker_tables::straddle(c, who, r); }
  Reply operator()(const ts::ShowCards& r) { return poker_tables::show_cards(c, who, r); }
  Reply operator()(const ts::Rabbit& r) { return poker_tables::rabbit(c, who, r); }
  Reply operator()(const ts::TopUp& r) { return poker_tables::top_up(c, who, r); }
  Reply operator()(const ts::Act& r) { return poker_tables::act(c, who, r); }
  Reply operator()(const ts::Seed& r) { return poker_tables::seed(c, who, r); }
  Reply operator()(const ts::TimeBank& r) { return poker_tables::time_bank(c, who, r); }
  Reply operator()(const ts::AddBot& r) { return poker_tables::add_bot(c, who, r); }
  Reply operator()(const ts::RemoveBot& r) { return poker_tables::remove_bot(c, who, r); }
  Reply operator()(const ts::Emote& r) { return poker_tables::emote(c, who, r); }
  Reply operator()(const ts::History& r) { return poker_tables::history(c, who, r); }
  Reply operator()(const ts::Player& r) { return poker_tables::player(c, who, r); }
  Reply operator()(const ts::InviteToTable& r) { return poker_tables::invite_to_table(c, who, r); }
  Reply operator()(const ts::Close& r) { return poker_tables::close(c, who, r); }

  // Tournaments.
  Reply operator()(const ts::Tourneys&) { return tourneys::list(c, who); }
  Reply operator()(const ts::TourneyCreate& r) { return tourneys::create(c, who, r); }
  // The trailing underscore is needed because register is a reserved word in C++.
  Reply operator()(const ts::TourneyRegister& r) { return tourneys::register_(c, who, r); }
  Reply operator()(const ts::TourneyUnregister& r) { return tourneys::unregister(c, who, r); }
  Reply operator()(const ts::TourneyWatch& r) { return tourneys::watch(c, who, r); }
  Reply operator()(const ts::TourneyUnwatch& r) { return tourneys::unwatch(c, who, r); }
  Reply operator()(const ts::TourneyCancel& r) { return tourneys::cancel(c, who, r); }
  Reply operator()(const ts::TimeBomb& r) { return tourneys::time_bomb(c, who, r); }
  Reply operator()(const ts::Bounty& r) { return tourneys::bounty(c, who, r); }

  // The casino's table rooms: blackjack, dominó, craps, baccarat, roulette.
  template <TableRoomOp Op>
  Reply operator()(const Op& op) {
    // Catches the ops that have no arm of their own; for the others the plain overload wins over
    // the template. A new room op therefore needs only a rooms::serve that returns exactly Reply.
    // Without one the constraint fails and the visit does not compile, so a forgotten op cannot
    // slip through at run time.
    return rooms::serve(c, who, op);
  }
};

}  // namespace

// Gives the refusal, or nullopt when the op may go ahead. `index` must be a position in ToServer,
// as op gives it. The returned view points at a string literal, so it stays valid after the call.
std::optional<std::string_view> level_gate(std::size_t index, std::uint8_t level) {
  for (const Gate& g : kGates) {
    if (index >= g.first && index <= g.last) {
      // A level equal to the gate's passes: 12 is enough for craps, 11 is not.
      if (level < g.level) return g.refusal;
      return std::nullopt;
    }
  }
  // An op outside every range is open to all levels.
  return std::nullopt;
}

Reply handle(Casino& c, const Asker& who, const requests::ToServer& req) {
  // Must come before the visit, so that a refused op has no effect on the casino.
  if (auto refusal = level_gate(req.index(), who.level)) return refuse(std::string(*refusal));
  // The temporary Arms lives until the visit has returned, which covers its references to c and
  // who.
  return visit(Arms{c, who}, req);
}

}  // namespace qev::casino
