/*
 * Builds the two outcomes of a request: refusals, which all go through refuse so that code and
 * message are paired in one place, and the success event without data. The message is moved down
 * that chain, and error_event later copies it into the event for the client.
 */
#include "server/conn/reply.hpp"

#include "server/hub/refusal.hpp"

namespace qev::conn {

Unexpected<Refusal> refuse(events::ErrorCode code, std::string message) {
  return fail(Refusal{code, std::move(message)});
}
Unexpected<Refusal> bad_request(std::string message) {
  return refuse(events::ErrorCode::bad_request, std::move(message));
}
Unexpected<Refusal> forbidden(std::string message) { return refuse(events::ErrorCode::forbidden, std::move(message)); }
Unexpected<Refusal> not_found(std::string message) { return refuse(events::ErrorCode::not_found, std::move(message)); }
Unexpected<Refusal> rate_limited(std::string message) {
  return refuse(events::ErrorCode::rate_limited, std::move(message));
}
Unexpected<Refusal> internal_error(const Error& error) {
  return refuse(events::ErrorCode::internal, error.message());
}

Unexpected<Refusal> hub_refusal(const Error& error) {
  // The hub's code is translated to a protocol code here, whereas internal_error answers
  // `internal` whatever code the error has.
  return refuse(hub::error_code(error.code()), error.message());
}

Reply ok() { return events::Event(events::Ok{}); }

events::Error error_event(const Refusal& refusal) { return {refusal.code, refusal.message}; }

}  // namespace qev::conn
