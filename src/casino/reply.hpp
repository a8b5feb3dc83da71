// Reply: how the casino answers a member's request. A poker message for the
// member (the dispatcher copies it for the member's client level and sends
// it as the event `poker`, or `ok` when that level gets no copy), nothing
// (the event `ok`), or a refusal (the event `error` with its code and
// sentence). The casino's own refusals are short English sentences; a
// failed save is refused with the database's own description, and a
// record that could not be read with the code internal.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "poker/msg/poker_msg.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/refusal.hpp"

namespace qev::casino {

// The connection's refusal shape (proto/refusal.hpp): a casino refusal is
// sent as it was made.
using qev::Refusal;

using Reply = std::variant<std::monostate, poker::PokerMsg, Refusal>;

inline Refusal refuse(std::string text) { return {events::ErrorCode::bad_request, std::move(text)}; }
// A record or value that could not be read: never taken as missing.
inline Refusal internal(const Error& error) { return {events::ErrorCode::internal, error.message()}; }
// A transaction that did not land: the failure's own description, without
// its chain of causes.
inline Refusal not_saved(const Error& error) { return {events::ErrorCode::bad_request, error.message()}; }

// The decimal digits with a comma between each group of three from the
// right: 0, 999, 1,000, 18,446,744,073,709,551,615.
std::string chips_text(std::uint64_t chips);

// A blackjack move whose stake the member's chips don't cover, at a table
// or in the single-player game: "{move} takes {stake} more chips, and you
// have {chips}".
inline Refusal move_short_of(records::BjAction move, std::uint64_t stake, std::uint64_t chips) {
  using enum records::BjAction;
  std::string_view name = "Hit";
  switch (move) {
    case hit: name = "Hit"; break;
    case stand: name = "Stand"; break;
    case double_: name = "Double"; break;
    case split: name = "Split"; break;
    case insure: name = "Insurance"; break;
    case no_insurance: name = "No insurance"; break;
  }
  return refuse(std::string(name) + " takes " + chips_text(stake) + " more chips, and you have " + chips_text(chips));
}

}  // namespace qev::casino
