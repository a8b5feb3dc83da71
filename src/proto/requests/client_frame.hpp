// ClientFrame: the body of every frame a client sends on its control stream,
// {"id": <u64>, "req": <Request>} or [id, req]. The id comes back as "re" of
// the reply.
//
// read_client_frame is a pure function of its input, safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "proto/requests/request.hpp"
#include "base/result.hpp"

namespace qev::requests {

struct ClientFrame {
  std::uint64_t id = 0;
  Request req;
  static constexpr auto schema = json::record("ClientFrame",
      json::field<&ClientFrame::id>("id"),
      json::field<&ClientFrame::req>("req"));
};

// Reads one frame body straight from its text; "req" is buffered whole and
// then read as a Request. Whitespace may stand around the envelope, nothing
// else. Arrays and objects nest at most 127 levels, the envelope being level
// 1; members of the envelope other than "id" and "req" are skipped (still
// checked as JSON) and not held to that limit.
//
// Errors carry " at line L column C" (Error::text()); an error in the body of
// the request, read once its text has been scanned, carries the place just
// after the "req" value.
// `body` is tainted peer input of at most 1 MiB (the frame limit).
[[nodiscard]] Result<ClientFrame, json::Error> read_client_frame(std::string_view body);

}  // namespace qev::requests
