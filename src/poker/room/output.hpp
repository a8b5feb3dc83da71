// TickOutput: what every step of a poker room, a tournament or a casino
// table room returns, since rooms never send anything and never touch a
// player's bank: the messages to deliver, the results to book, the chips to
// pay out, the (knocked-out, knocker) pairs and the eliminations of a
// tournament table. The caller (the casino service) delivers the messages,
// one copy per client level among the receivers, and books the rest.
//
// The messages are PokerMsg values (poker/msg/poker_msg.hpp), but this header
// names them only: a room adds a message through Deliveries with the
// variant's own type (msg::Snapshot, from poker/msg/table.hpp), so that it
// includes the views of its own family and not every view of the casino.
// Code that reads the deliveries includes poker/room/delivery.hpp.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "poker/casino/outcome.hpp"
#include "poker/progress/hands.hpp"
#include "proto/one_of.hpp"

namespace qev::poker {

struct PokerMsg;  // poker/msg/poker_msg.hpp
struct Delivery;  // poker/room/delivery.hpp

// A seat's line in a rating update: the rating key (a member id, or
// "bot:" + level word + ":" + the bot's first word), the name shown, the
// level (0 to 4 a bot's Level, 5 a human), and the seat's value: the net
// result in big blinds for a cash hand, the finishing place (1 = best) for a
// tournament.
template <class Value>
struct RatingEntry {
  std::string key{};
  std::string name{};
  std::uint8_t level = 5;
  Value value{};
  bool operator==(const RatingEntry&) const = default;
};

// The result records that a table reports, in one enum shared by the poker
// rooms, the tournaments and the casino rooms.
namespace result {

// Chips going back to a member's bank: a stack when a seat is freed or a
// table closes, a casino payout, a bet given back; 0 for a bust at a cash
// table.
struct Cash {
  std::string name{};
  std::uint64_t chips = 0;
  bool operator==(const Cash&) const = default;
};

// One human's part in a finished poker hand, to book on the record.
struct Hand {
  std::string name{};
  progress::HandSummary summary{};
  std::uint64_t big_blind = 0;
  bool shark = false;  // a Shark or Genius bot showed at the showdown
  bool operator==(const Hand&) const = default;
};

// A finishing place in a tournament.
struct Place {
  std::string name{};
  std::uint64_t place = 0;  // 1 = the winner
  std::uint64_t entrants = 0;
  std::uint64_t prize = 0;
  std::uint64_t tourney = 0;  // the tournament's id
  bool operator==(const Place&) const = default;
};

// The rake of a cash hand, above 0.
struct Rake {
  std::uint64_t chips = 0;
  bool operator==(const Rake&) const = default;
};

// A human won a table's prize box.
struct PrizeBox {
  std::string name{};
  std::optional<std::string> item{};  // a look's id
  std::uint64_t chips = 0;
  bool operator==(const PrizeBox&) const = default;
};

// A cash hand of at least two entries to rate.
struct HandRatings {
  std::vector<RatingEntry<double>> entries{};  // net big blinds
  bool operator==(const HandRatings&) const = default;
};

// A finished tournament to rate.
struct TourneyRatings {
  std::vector<RatingEntry<std::uint64_t>> entries{};  // places
  bool operator==(const TourneyRatings&) const = default;
};

// A player's finished round at a casino table: the member and the round as
// the game's outcome record, from which the casino service books it.
struct Blackjack {
  std::string member{};
  casino::outcome::Blackjack round{};
  bool operator==(const Blackjack&) const = default;
};
struct Baccarat {
  std::string member{};
  casino::outcome::Baccarat coup{};
  bool operator==(const Baccarat&) const = default;
};
struct Roulette {
  std::string member{};
  casino::outcome::Roulette spin{};
  bool operator==(const Roulette&) const = default;
};
struct Domino {
  std::string member{};
  casino::outcome::Domino hand{};
  bool operator==(const Domino&) const = default;
};
struct Craps {
  std::string member{};
  casino::Outcome outcome{};  // the Craps variant: the player's part of the roll
  bool operator==(const Craps&) const = default;
};

}  // namespace result

struct TableResult
    : OneOf<result::Cash, result::Hand, result::Place, result::Rake, result::PrizeBox, result::HandRatings,
            result::TourneyRatings, result::Blackjack, result::Baccarat, result::Roulette, result::Domino,
            result::Craps> {
  using OneOf::OneOf;
  // Outlined (output.cpp), as the casino kinds make them heavy to compile.
  TableResult();
  TableResult(const TableResult&);
  TableResult(TableResult&&) noexcept;
  TableResult& operator=(const TableResult&);
  TableResult& operator=(TableResult&&) noexcept;
  ~TableResult();
  bool operator==(const TableResult&) const;
};

// A player knocked out of a tournament table, with the chips they held when
// the hand began (the order of eliminations needs it).
struct Elimination {
  std::string name{};
  std::uint64_t chips = 0;
  bool operator==(const Elimination&) const = default;
};

struct TickOutput {
  std::vector<Delivery> messages;  // in the order of appending
  std::vector<TableResult> results;
  std::vector<std::pair<std::string, std::uint64_t>> cash;  // (name, chips) leaving the table
  std::vector<std::pair<std::string, std::string>> pairs;   // (knocked out, knocker)
  std::vector<Elimination> eliminations;                    // tournament tables only

  // Outlined (output.cpp): a Delivery is only named here.
  TickOutput();
  TickOutput(const TickOutput&);
  TickOutput(TickOutput&&) noexcept;
  TickOutput& operator=(const TickOutput&);
  TickOutput& operator=(TickOutput&&) noexcept;
  ~TickOutput();

  // Appends each of other's lists to its namesake here, in order, moving
  // whole lists; `other` is left empty.
  void append(TickOutput&& other);

  // Whether every list is empty.
  bool empty() const;
};

// Adding messages to an output. M is PokerMsg or one of its variants
// (msg::Snapshot ...); each is instantiated once, in output.cpp.
struct Deliveries {
  // Appends {to: a copy of name, msg}.
  template <class M>
  static void to_player(TickOutput& out, std::string_view name, M msg);
  // Appends {to: none (the table's audience), msg}.
  template <class M>
  static void to_table(TickOutput& out, M msg);
};

}  // namespace qev::poker
