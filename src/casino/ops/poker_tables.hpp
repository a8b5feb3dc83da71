// The requests of the poker tables: the lobby, making and closing a cash
// table, watching, taking a seat with chips from the bank and leaving it,
// the per-seat switches, acting in a hand, the player's seed, the time
// bank, bots, emotes, past hands, player cards and invitations to a table
// of any game. The table (poker::Room) plays; these handlers move chips
// between the member's record and the table and hand what the table
// reports to apply_outcomes (apply.hpp).
//
// Chips leave the bank in the same transaction that seats the member or
// tops the stack up: a seat or top-up whose save fails is taken back, so no
// stack is ever on a table without its chips having left the bank.
//
// A table's clock: the service clock at a cash table, the wall clock at a
// tournament's table (the time its tournament's tick runs it on).
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "casino/entry.hpp"
#include "casino/reply.hpp"
#include "proto/requests/poker/table_requests.hpp"

namespace qev::poker {
class Room;
struct LobbyRow;
}  // namespace qev::poker

namespace qev::casino {

struct State;
struct Tables;

// The most cash tables on the server, and made by one member at a time.
inline constexpr std::size_t kMostTables = 40;
inline constexpr std::size_t kMostTablesEach = 3;
// The least time between two accepted emotes of a member at any table.
inline constexpr std::uint64_t kEmoteGapMs = 900;

// The poker table `id`: a cash table, else a tournament's (in tournament
// id order); null when there is none.
poker::Room* find_table(Tables& t, std::uint64_t id);
const poker::Room* find_table(const Tables& t, std::uint64_t id);

// One lobby row per cash table, in id order.
std::vector<poker::LobbyRow> lobby_rows(const Tables& t);

// The ids of the tables of `tables` at which a seat holds `name`, in id
// order.
std::vector<std::uint64_t> tables_with_member(const std::map<std::uint64_t, poker::Room>& tables,
                                              std::string_view name);

// The member's turn to emote at any table at service time `now`: false
// within 900 ms of the member's last accepted emote (the emote is dropped);
// otherwise true, and `now` becomes the member's last. Prunes the map of
// old entries once it holds more than 4,096 members.
bool emote_turn(State& state, std::string_view uid, std::uint64_t now);

namespace poker_tables {

namespace ts = requests::to_server;

Reply lobby(Casino& c, const Asker& who);
Reply create(Casino& c, const Asker& who, const ts::Create& r);
Reply watch(Casino& c, const Asker& who, const ts::Watch& r);
Reply unwatch(Casino& c, const Asker& who, const ts::Unwatch& r);
Reply sit(Casino& c, const Asker& who, const ts::Sit& r);
Reply stand(Casino& c, const Asker& who, const ts::Stand& r);
Reply sit_out(Casino& c, const Asker& who, const ts::SitOut& r);
Reply muck(Casino& c, const Asker& who, const ts::Muck& r);
Reply straddle(Casino& c, const Asker& who, const ts::Straddle& r);
Reply show_cards(Casino& c, const Asker& who, const ts::ShowCards& r);
Reply rabbit(Casino& c, const Asker& who, const ts::Rabbit& r);
Reply top_up(Casino& c, const Asker& who, const ts::TopUp& r);
Reply act(Casino& c, const Asker& who, const ts::Act& r);
Reply seed(Casino& c, const Asker& who, const ts::Seed& r);
Reply time_bank(Casino& c, const Asker& who, const ts::TimeBank& r);
Reply add_bot(Casino& c, const Asker& who, const ts::AddBot& r);
Reply remove_bot(Casino& c, const Asker& who, const ts::RemoveBot& r);
Reply emote(Casino& c, const Asker& who, const ts::Emote& r);
Reply history(Casino& c, const Asker& who, const ts::History& r);
Reply player(Casino& c, const Asker& who, const ts::Player& r);
Reply invite_to_table(Casino& c, const Asker& who, const ts::InviteToTable& r);
Reply close(Casino& c, const Asker& who, const ts::Close& r);

}  // namespace poker_tables
}  // namespace qev::casino
