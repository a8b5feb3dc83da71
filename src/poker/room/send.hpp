// The messages and result records a poker room puts into its TickOutput,
// built in one place so that the room's logic files need not include the
// message catalogue. Internal to the room.
//
// Pure functions that append to the output they are given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "poker/fair.hpp"
#include "poker/hand_log.hpp"
#include "poker/msg/common.hpp"
#include "poker/room/output.hpp"

namespace qev::poker {
struct TableView;
}
namespace qev::poker::progress {
struct HandSummary;
}

namespace qev::poker::room::send {

// Messages to everyone at the table.
void shuffle(TickOutput& out, std::uint64_t table, std::uint64_t hand, const Seed& commit, std::uint64_t ms);
void seeds(TickOutput& out, std::uint64_t table, std::uint64_t hand, std::span<const Seed> seeds);
void event(TickOutput& out, std::uint64_t table, std::uint64_t hand, const GameEvent& event);
void clock(TickOutput& out, std::uint64_t table, SeatIndex seat, std::uint64_t ms, std::uint64_t bank_ms);
void say(TickOutput& out, std::uint64_t table, SeatIndex seat, std::string text);
void reveal(TickOutput& out, std::uint64_t table, std::uint64_t hand, const Seed& dealer,
            std::vector<std::optional<Card>> dealt);
void rabbit(TickOutput& out, std::uint64_t table, std::uint64_t hand, std::string by, Cards board,
            std::uint64_t had);
void emote(TickOutput& out, std::uint64_t table, SeatIndex seat, std::string emote);
void prize_won(TickOutput& out, std::uint64_t table, SeatIndex seat, std::string name, Prize prize);
void closed(TickOutput& out, std::uint64_t table);

// The "snapshot" message of a view.
PokerMsg snapshot(TableView view);
// One "snapshot" for `name`.
void snapshot_to(TickOutput& out, std::string_view name, TableView view);

// Messages to one name.
void event_to(TickOutput& out, std::string_view name, std::uint64_t table, std::uint64_t hand,
              const GameEvent& event);
void closed_to(TickOutput& out, std::string_view name, std::uint64_t table);

}  // namespace qev::poker::room::send

// The result records the room reports for the caller to book.
namespace qev::poker::room::book {

// A member's chips leave the table for their bank.
void cash(TickOutput& out, std::string name, std::uint64_t chips);
// One hand a member played.
void hand(TickOutput& out, std::string name, const progress::HandSummary& summary, std::uint64_t big_blind,
          bool shark);
void rake(TickOutput& out, std::uint64_t chips);
void prize(TickOutput& out, std::string name, std::optional<std::string> item, std::uint64_t chips);
void hand_ratings(TickOutput& out, std::vector<RatingEntry<double>> entries);

}  // namespace qev::poker::room::book
