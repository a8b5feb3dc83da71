// Delivery: one message of a TickOutput (poker/room/output.hpp) and whom it
// is for. A message is moved into the output; it is copied only when the
// caller delivers it, one copy per client level among its receivers.
//
// Thread safety: plain value.
#pragma once

#include <optional>
#include <string>

#include "poker/msg/poker_msg.hpp"
#include "poker/room/output.hpp"

namespace qev::poker {

struct Delivery {
  std::optional<std::string> to{};  // none: everyone at the table (its audience)
  PokerMsg msg{};
  bool operator==(const Delivery&) const = default;
};

}  // namespace qev::poker
