// Context: one request of a logged-in member as every arm of the dispatcher
// sees it: the session (hub, buckets, flags) and the asking member, whose
// stored facts are read once each when first needed.
//
// Thread safety: belongs to the one request.
#pragma once

#include <cstdint>

#include "server/conn/perms.hpp"
#include "server/conn/session_state.hpp"

namespace qev::conn {

struct Context {
  explicit Context(SessionState& s);

  SessionState& session;
  hub::Hub& hub;
  Actor actor;

  const std::string& user() const { return session.user_id; }
  // The hub clock's wall time in milliseconds.
  std::int64_t now_ms() const;
};

}  // namespace qev::conn
