// The requests at the casino's table rooms: the forty ops from `bj_tables`
// to `rl_bot` of blackjack, dominó, craps, baccarat and roulette. Each
// game's house tables open on the game's first request; members may open
// blackjack and dominó tables of their own. A handler checks what it must
// in a fixed order, checks a member's chips before any chips move, takes a
// stake together with the room's change (stakes.hpp) and settles whatever
// the room returns; the table's views then reach the players through the
// room's own messages, so the reply is nothing but for lists, watches and
// new tables.
//
// Refusals are this layer's sentences or a room's, unchanged; a refused
// request leaves the tables and the member's record as they were.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstddef>
#include <string>

#include "casino/entry.hpp"
#include "casino/reply.hpp"
#include "proto/requests/poker/room_requests.hpp"

namespace qev::casino {

class Casino;

namespace rooms {

namespace ts = requests::to_server;

inline constexpr std::string_view kClosed = "that table has closed";

Reply serve(Casino& c, const Asker& who, const ts::BjTables& op);
Reply serve(Casino& c, const Asker& who, const ts::BjWatch& op);
Reply serve(Casino& c, const Asker& who, const ts::BjUnwatch& op);
Reply serve(Casino& c, const Asker& who, const ts::BjSit& op);
Reply serve(Casino& c, const Asker& who, const ts::BjLeave& op);
Reply serve(Casino& c, const Asker& who, const ts::BjBet& op);
Reply serve(Casino& c, const Asker& who, const ts::BjAct& op);
Reply serve(Casino& c, const Asker& who, const ts::BjBot& op);
Reply serve(Casino& c, const Asker& who, const ts::BjNew& op);

Reply serve(Casino& c, const Asker& who, const ts::DomTables& op);
Reply serve(Casino& c, const Asker& who, const ts::DomWatch& op);
Reply serve(Casino& c, const Asker& who, const ts::DomUnwatch& op);
Reply serve(Casino& c, const Asker& who, const ts::DomSit& op);
Reply serve(Casino& c, const Asker& who, const ts::DomLeave& op);
Reply serve(Casino& c, const Asker& who, const ts::DomReady& op);
Reply serve(Casino& c, const Asker& who, const ts::DomMove& op);
Reply serve(Casino& c, const Asker& who, const ts::DomBot& op);
Reply serve(Casino& c, const Asker& who, const ts::DomNew& op);

Reply serve(Casino& c, const Asker& who, const ts::CrapsTables& op);
Reply serve(Casino& c, const Asker& who, const ts::CrapsWatch& op);
Reply serve(Casino& c, const Asker& who, const ts::CrapsUnwatch& op);
Reply serve(Casino& c, const Asker& who, const ts::CrapsSit& op);
Reply serve(Casino& c, const Asker& who, const ts::CrapsLeave& op);
Reply serve(Casino& c, const Asker& who, const ts::CrapsBets& op);
Reply serve(Casino& c, const Asker& who, const ts::CrapsThrow& op);
Reply serve(Casino& c, const Asker& who, const ts::CrapsBot& op);

Reply serve(Casino& c, const Asker& who, const ts::BacTables& op);
Reply serve(Casino& c, const Asker& who, const ts::BacWatch& op);
Reply serve(Casino& c, const Asker& who, const ts::BacUnwatch& op);
Reply serve(Casino& c, const Asker& who, const ts::BacSit& op);
Reply serve(Casino& c, const Asker& who, const ts::BacLeave& op);
Reply serve(Casino& c, const Asker& who, const ts::BacBets& op);
Reply serve(Casino& c, const Asker& who, const ts::BacBot& op);

Reply serve(Casino& c, const Asker& who, const ts::RlTables& op);
Reply serve(Casino& c, const Asker& who, const ts::RlWatch& op);
Reply serve(Casino& c, const Asker& who, const ts::RlUnwatch& op);
Reply serve(Casino& c, const Asker& who, const ts::RlSit& op);
Reply serve(Casino& c, const Asker& who, const ts::RlLeave& op);
Reply serve(Casino& c, const Asker& who, const ts::RlBets& op);
Reply serve(Casino& c, const Asker& who, const ts::RlBot& op);

}  // namespace rooms
}  // namespace qev::casino
