#include "casino/entry.hpp"

#include "casino/bonfire.hpp"
#include "casino/casino.hpp"
#include "casino/ops/casino_tables.hpp"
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
  if (rooms::is_table_op(req.index())) return visit([&](const auto& o) { return rooms::serve(c, who, o); }, req);
  return refuse(std::string(kNotServed));
}

}  // namespace qev::casino
