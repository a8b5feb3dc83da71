// What the dispatcher answers: a Reply is the success event of a request, or
// a Refusal {code, message} that the session sends as the event `error`. A
// Check is a step of an arm that either lets the request go on or refuses it.
//
// Thread safety: plain data.
#pragma once

#include <string>
#include <utility>

#include "base/error.hpp"
#include "base/result.hpp"
#include "proto/events.hpp"
#include "proto/refusal.hpp"

namespace qev::conn {

// The one refusal shape, shared with the casino (proto/refusal.hpp).
using qev::Refusal;

using Reply = Result<events::Event, Refusal>;
using Check = Result<void, Refusal>;

Unexpected<Refusal> refuse(events::ErrorCode code, std::string message);
Unexpected<Refusal> bad_request(std::string message);
Unexpected<Refusal> forbidden(std::string message);
Unexpected<Refusal> not_found(std::string message);
Unexpected<Refusal> rate_limited(std::string message);

// A failure of the server's own (the database, the disk): code `internal`
// with the error's outermost message, without its causes. Nothing is
// logged here.
Unexpected<Refusal> internal_error(const Error& error);

// A hub operation's refusal, its code and sentence as the hub gave them.
Unexpected<Refusal> hub_refusal(const Error& error);

// The success event without data.
Reply ok();

// The event `error` that a refusal is sent as.
events::Error error_event(const Refusal& refusal);

}  // namespace qev::conn
