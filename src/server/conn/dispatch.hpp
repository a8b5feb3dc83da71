// The request dispatcher: answers one community request of a logged-in
// member with exactly one Reply. It refuses what bots may not do, refuses the
// requests that have no place after login, and hands every other request to
// its arm (arms/), which checks limits and rights, changes the database and
// the hub, and builds the answer. Events for other members go out through
// the hub, never through the reply.
//
// The dispatcher runs to its end without waiting on anything but the
// database lock; the request loop runs it where a slow database cannot stall
// other connections.
//
// Thread safety: one request of a session at a time; requests of different
// sessions run at once.
#pragma once

#include "server/conn/reply.hpp"
#include "server/conn/session_state.hpp"

namespace qev::requests {
struct Request;
}

namespace qev::conn {

// What the request costs from the request bucket (the request loop charges
// it before the request is handled).
double request_cost(const requests::Request& request);

// Whether a bot member is refused the request ("Bots can't do that.").
bool refused_to_bots(const requests::Request& request);

Reply handle_request(SessionState& session, const requests::Request& request);

// The answer to a request this server cannot serve.
inline constexpr std::string_view kTooOld = "This server is older than your app and can't do that yet.";

}  // namespace qev::conn
