// Refusal: a member's request answered with the event `error`: its code and
// the sentence the member is shown. The connection's dispatcher and the
// casino both refuse in this one shape, so a casino refusal goes out as it
// was made. A failure of the server's own (Error, base/error.hpp) becomes a
// refusal only where it is answered: its outermost message, without its
// causes.
//
// Thread safety: plain data.
#pragma once

#include <string>

#include "proto/events.hpp"

namespace qev {

struct Refusal {
  events::ErrorCode code = events::ErrorCode::bad_request;
  std::string message;
  bool operator==(const Refusal&) const = default;
};

}  // namespace qev
