/*
 * Borrows the session and its hub, so both must outlive the context built here.
 */
#include "server/conn/context.hpp"

#include "server/hub/hub.hpp"

namespace qev::conn {

Context::Context(SessionState& s) : session(s), hub(*s.hub), actor(*s.hub, s.user_id) {}

std::int64_t Context::now_ms() const { return hub.clock->unix_ms(); }

}  // namespace qev::conn
