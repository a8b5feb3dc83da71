/*
 * Builds one message or record per call from its arguments and, snapshot apart, appends it to the
 * caller's TickOutput. The functions in send go through Deliveries, to the whole table or to one
 * name, while those in book push straight onto out.results, which keeps the order of the calls.
 * Nothing here reads or changes a room, so a caller must take what it reports, such as a leaver's
 * chips, before it clears the seat.
 */
#include "poker/room/send.hpp"

#include "poker/msg/table.hpp"
#include "poker/progress/hands.hpp"
#include "poker/room/delivery.hpp"

namespace qev::poker::room {
namespace send {

void shuffle(TickOutput& out, std::uint64_t table, std::uint64_t hand, const Seed& commit, std::uint64_t ms) {
  Deliveries::to_table(out, msg::Shuffle{table, hand, commit, ms});
}

// The digest is computed from the same span that is copied into the message, so the two always
// agree.
void seeds(TickOutput& out, std::uint64_t table, std::uint64_t hand, std::span<const Seed> seeds) {
  Deliveries::to_table(out, msg::Seeds{table, hand, fair::seeds_digest(seeds), {seeds.begin(), seeds.end()}});
}

// Goes to the whole table with no check of who may see the event; one meant for a single seat
// belongs in event_to.
void event(TickOutput& out, std::uint64_t table, std::uint64_t hand, const GameEvent& event) {
  Deliveries::to_table(out, msg::Event{table, hand, event});
}

void clock(TickOutput& out, std::uint64_t table, SeatIndex seat, std::uint64_t ms, std::uint64_t bank_ms) {
  Deliveries::to_table(out, msg::Clock{table, seat, ms, bank_ms});
}

void say(TickOutput& out, std::uint64_t table, SeatIndex seat, std::string text) {
  Deliveries::to_table(out, msg::Say{table, seat, std::move(text)});
}

// An empty entry in `dealt` is a deck position that stays hidden: with only positions 0 and 3
// open, the settlement passes four entries, 1 and 2 empty.
void reveal(TickOutput& out, std::uint64_t table, std::uint64_t hand, const Seed& dealer,
            std::vector<std::optional<Card>> dealt) {
  Deliveries::to_table(out, msg::Reveal{table, hand, dealer, std::move(dealt)});
}

void rabbit(TickOutput& out, std::uint64_t table, std::uint64_t hand, std::string by, Cards board,
            std::uint64_t had) {
  Deliveries::to_table(out, msg::Rabbit{table, hand, std::move(by), std::move(board), had});
}

void emote(TickOutput& out, std::uint64_t table, SeatIndex seat, std::string emote) {
  Deliveries::to_table(out, msg::Emote{table, seat, std::move(emote)});
}

// `name` is the display name here, empty if the seat has been vacated, whereas book::prize takes
// the member's own name.
void prize_won(TickOutput& out, std::uint64_t table, SeatIndex seat, std::string name, Prize prize) {
  Deliveries::to_table(out, msg::PrizeWon{table, seat, std::move(name), std::move(prize)});
}

void closed(TickOutput& out, std::uint64_t table) { Deliveries::to_table(out, msg::Closed{table}); }

PokerMsg snapshot(TableView view) { return msg::Snapshot{std::move(view)}; }

void snapshot_to(TickOutput& out, std::string_view name, TableView view) {
  Deliveries::to_player(out, name, msg::Snapshot{std::move(view)});
}

void event_to(TickOutput& out, std::string_view name, std::uint64_t table, std::uint64_t hand,
              const GameEvent& event) {
  Deliveries::to_player(out, name, msg::Event{table, hand, event});
}

void closed_to(TickOutput& out, std::string_view name, std::uint64_t table) {
  Deliveries::to_player(out, name, msg::Closed{table});
}

}  // namespace send

namespace book {

void cash(TickOutput& out, std::string name, std::uint64_t chips) {
  out.results.push_back(result::Cash{std::move(name), chips});
}

void hand(TickOutput& out, std::string name, const progress::HandSummary& summary, std::uint64_t big_blind,
          bool shark) {
  out.results.push_back(result::Hand{std::move(name), summary, big_blind, shark});
}

void rake(TickOutput& out, std::uint64_t chips) { out.results.push_back(result::Rake{chips}); }

// The settlement books this for members only; a bot's prize chips go straight onto its stack.
void prize(TickOutput& out, std::string name, std::optional<std::string> item, std::uint64_t chips) {
  out.results.push_back(result::PrizeBox{std::move(name), std::move(item), chips});
}

void hand_ratings(TickOutput& out, std::vector<RatingEntry<double>> entries) {
  out.results.push_back(result::HandRatings{std::move(entries)});
}

}  // namespace book
}  // namespace qev::poker::room
