#include "casino/entry.hpp"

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

template <class T>
constexpr std::size_t op = requests::index_of<requests::ToServer, T>;

struct Gate {
  std::size_t first, last;  // ops, both included
  std::uint8_t level;
  std::string_view refusal;
};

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

}  // namespace

std::optional<std::string_view> level_gate(std::size_t index, std::uint8_t level) {
  for (const Gate& g : kGates) {
    if (index >= g.first && index <= g.last) {
      if (level < g.level) return g.refusal;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

Reply handle(Casino& c, const Asker& who, const requests::ToServer& req) {
  if (auto refusal = level_gate(req.index(), who.level)) return refuse(std::string(*refusal));
  if (const auto* casino = get_if<ts::Casino>(&req)) return rounds::handle(c, who.uid, casino->req, who.level);
  if (get_if<ts::Bonfire>(&req)) return bonfire::handle(c, who.uid, false);
  if (get_if<ts::BonfireLight>(&req)) return bonfire::handle(c, who.uid, true);
  // Profiles, claims, staff, the control room and the chat.
  if (get_if<ts::Daily>(&req)) return claims::daily(c, who);
  if (const auto* r = get_if<ts::Equip>(&req)) return claims::equip(c, who, r->id);
  if (const auto* r = get_if<ts::HideTitle>(&req)) return claims::hide_title(c, who, r->hide);
  if (get_if<ts::Leaderboard>(&req)) return claims::leaderboard(c);
  if (get_if<ts::ClaimEmber>(&req)) return claims::claim_ember(c, who);
  if (get_if<ts::ClaimWeekly>(&req)) return claims::claim_weekly(c, who);
  if (get_if<ts::Ratings>(&req)) return claims::ratings(c);
  if (get_if<ts::Staff>(&req)) return staff_ops::staff(c, who);
  if (const auto* r = get_if<ts::SetRole>(&req)) return staff_ops::set_role(c, who, *r);
  if (const auto* r = get_if<ts::Gift>(&req)) return staff_ops::gift(c, who, *r);
  if (const auto* r = get_if<ts::TakeChips>(&req)) return staff_ops::take_chips(c, who, *r);
  if (get_if<ts::StaffLogAll>(&req)) return staff_ops::staff_log_all(c, who);
  if (const auto* r = get_if<ts::DropPrize>(&req)) return staff_ops::drop_prize(c, who, *r);
  if (get_if<ts::GmCertAsk>(&req)) return staff_ops::gm_cert_ask(c, who);
  if (const auto* r = get_if<ts::GmProof>(&req)) return staff_ops::gm_proof(c, who, *r);
  if (const auto* r = get_if<ts::Cms>(&req)) return control_room::handle(c, who, r->req);
  if (const auto* r = get_if<ts::CasinoChat>(&req)) return chat::post(c, who, r->text);
  if (get_if<ts::CasinoChatLog>(&req)) return chat::log(c);
  if (const auto* r = get_if<ts::CasinoChatDelete>(&req)) return chat::remove(c, who, r->id);
  if (const auto* r = get_if<ts::GameEmote>(&req)) return chat::game_emote(c, who, r->game, r->table, r->emote);
  // Poker tables.
  if (get_if<ts::Lobby>(&req)) return poker_tables::lobby(c, who);
  if (const auto* r = get_if<ts::Create>(&req)) return poker_tables::create(c, who, *r);
  if (const auto* r = get_if<ts::Watch>(&req)) return poker_tables::watch(c, who, *r);
  if (const auto* r = get_if<ts::Unwatch>(&req)) return poker_tables::unwatch(c, who, *r);
  if (const auto* r = get_if<ts::Sit>(&req)) return poker_tables::sit(c, who, *r);
  if (const auto* r = get_if<ts::Stand>(&req)) return poker_tables::stand(c, who, *r);
  if (const auto* r = get_if<ts::SitOut>(&req)) return poker_tables::sit_out(c, who, *r);
  if (const auto* r = get_if<ts::Muck>(&req)) return poker_tables::muck(c, who, *r);
  if (const auto* r = get_if<ts::Straddle>(&req)) return poker_tables::straddle(c, who, *r);
  if (const auto* r = get_if<ts::ShowCards>(&req)) return poker_tables::show_cards(c, who, *r);
  if (const auto* r = get_if<ts::Rabbit>(&req)) return poker_tables::rabbit(c, who, *r);
  if (const auto* r = get_if<ts::TopUp>(&req)) return poker_tables::top_up(c, who, *r);
  if (const auto* r = get_if<ts::Act>(&req)) return poker_tables::act(c, who, *r);
  if (const auto* r = get_if<ts::Seed>(&req)) return poker_tables::seed(c, who, *r);
  if (const auto* r = get_if<ts::TimeBank>(&req)) return poker_tables::time_bank(c, who, *r);
  if (const auto* r = get_if<ts::AddBot>(&req)) return poker_tables::add_bot(c, who, *r);
  if (const auto* r = get_if<ts::RemoveBot>(&req)) return poker_tables::remove_bot(c, who, *r);
  if (const auto* r = get_if<ts::Emote>(&req)) return poker_tables::emote(c, who, *r);
  if (const auto* r = get_if<ts::History>(&req)) return poker_tables::history(c, who, *r);
  if (const auto* r = get_if<ts::Player>(&req)) return poker_tables::player(c, who, *r);
  if (const auto* r = get_if<ts::InviteToTable>(&req)) return poker_tables::invite_to_table(c, who, *r);
  if (const auto* r = get_if<ts::Close>(&req)) return poker_tables::close(c, who, *r);
  // Tournaments.
  if (get_if<ts::Tourneys>(&req)) return tourneys::list(c, who);
  if (const auto* r = get_if<ts::TourneyCreate>(&req)) return tourneys::create(c, who, *r);
  if (const auto* r = get_if<ts::TourneyRegister>(&req)) return tourneys::register_(c, who, *r);
  if (const auto* r = get_if<ts::TourneyUnregister>(&req)) return tourneys::unregister(c, who, *r);
  if (const auto* r = get_if<ts::TourneyWatch>(&req)) return tourneys::watch(c, who, *r);
  if (const auto* r = get_if<ts::TourneyUnwatch>(&req)) return tourneys::unwatch(c, who, *r);
  if (const auto* r = get_if<ts::TourneyCancel>(&req)) return tourneys::cancel(c, who, *r);
  if (const auto* r = get_if<ts::TimeBomb>(&req)) return tourneys::time_bomb(c, who, *r);
  if (const auto* r = get_if<ts::Bounty>(&req)) return tourneys::bounty(c, who, *r);
  // Casino table rooms.
  if (rooms::is_table_op(req.index())) return visit([&](const auto& o) { return rooms::serve(c, who, o); }, req);
  return refuse(std::string(kNotServed));
}

}  // namespace qev::casino
