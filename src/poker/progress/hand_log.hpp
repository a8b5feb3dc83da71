// STAND-IN for the poker engine's hand event log, to be replaced by the
// engine's own event type when it lands: only the events, and the fields of
// them, that progress::summarize_hand reads, in the order the engine logs
// them. Events it does not read (cards dealt, turns, hand descriptions) are
// `Other`.
//
// Plain data.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace qev::poker::progress::hand_log {

// The start of the hand: the seats dealt in.
struct Dealt {
  std::vector<std::uint8_t> seats{};
};
// A blind or an ante.
struct Posted {
  std::uint8_t seat = 0;
  std::uint64_t chips = 0;
};
enum class ActionKind : std::uint8_t { fold, check, call, raise, all_in };  // raise: a bet or a raise
struct Acted {
  ActionKind kind = ActionKind::fold;
  std::uint8_t seat = 0;
  std::uint64_t chips = 0;  // put in by the action
  std::uint64_t stack = 0;  // behind afterwards
};
// An uncalled bet handed back.
struct Returned {
  std::uint8_t seat = 0;
  std::uint64_t chips = 0;
};
struct Street {
  std::uint8_t street = 0;  // 0 preflop, 1 flop, 2 turn, 3 river
};
// A showdown reveal.
struct Shown {
  std::uint8_t seat = 0;
};
// One pot awarded: each winning seat and the chips it won.
struct Awarded {
  std::vector<std::pair<std::uint8_t, std::uint64_t>> winners{};
};
struct Raked {
  std::uint64_t chips = 0;
};
struct Other {};

using HandEvent = std::variant<Dealt, Posted, Acted, Returned, Street, Shown, Awarded, Raked, Other>;

}  // namespace qev::poker::progress::hand_log
