// The server's envelope on a control stream: one frame (format:
// framing.hpp) whose body is {"re":<request id>,"ev":<event>}.
//
// Thread safety: pure; the returned bytes, made into a SharedBytes without a
// copy, may be queued to any number of sessions.
#pragma once

#include <cstdint>
#include <string>

#include "proto/events.hpp"

namespace qev::framing {

// One complete frame holding {"re":re,"ev":event}. "re" is the id of the
// request answered, 0 for fan-out and pushes. Never fails.
[[nodiscard]] std::string encode(std::uint64_t re, const events::Event& event);

}  // namespace qev::framing
