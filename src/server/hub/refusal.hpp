// A refusal as the client sees it: hub operations refuse with an Error
// whose code and sentence become the event `error` {"code", "message"}.
//
// Thread safety: pure functions.
#pragma once

#include "base/error.hpp"
#include "proto/events.hpp"

namespace qev::hub {

// The protocol's code for an error code; `busy` (a database that stayed
// locked) is the server's problem, `internal`.
events::ErrorCode error_code(Code code);

// The event `error` with the refusal's code and its message (without
// causes).
events::Error error_event(const Error& refusal);

}  // namespace qev::hub
