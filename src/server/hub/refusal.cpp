/*
 * Turns a hub Error into the protocol's error event, mapping the code through a fixed table and
 * passing the message on unchanged.
 */
#include "server/hub/refusal.hpp"

namespace qev::hub {

events::ErrorCode error_code(Code code) {
  // Has no default, so compilers can warn about a Code without a case; a value matching none ends
  // at the final return as `internal`.
  switch (code) {
    case Code::bad_request: return events::ErrorCode::bad_request;
    case Code::unauthorized: return events::ErrorCode::unauthorized;
    case Code::forbidden: return events::ErrorCode::forbidden;
    case Code::not_found: return events::ErrorCode::not_found;
    case Code::invite_invalid: return events::ErrorCode::invite_invalid;
    case Code::banned: return events::ErrorCode::banned;
    case Code::rate_limited: return events::ErrorCode::rate_limited;
    case Code::version_mismatch: return events::ErrorCode::version_mismatch;
    case Code::internal:
    case Code::busy: return events::ErrorCode::internal;
  }
  return events::ErrorCode::internal;
}

events::Error error_event(const Error& refusal) { return {error_code(refusal.code()), refusal.message()}; }

}  // namespace qev::hub
