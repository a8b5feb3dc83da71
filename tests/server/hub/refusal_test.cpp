/*
 * Checks that error_event turns a hub Error into the event for the client, with the message
 * unchanged and the code mapped, busy and internal sharing one wire code.
 */
#include "server/hub/refusal.hpp"

#include <gtest/gtest.h>

namespace qev::hub {
namespace {

TEST(HubRefusal, BecomesTheErrorEventWithItsSentence) {
  struct Case {
    Code code;
    events::ErrorCode wire;
  } cases[] = {
      {Code::bad_request, events::ErrorCode::bad_request},
      {Code::unauthorized, events::ErrorCode::unauthorized},
      {Code::forbidden, events::ErrorCode::forbidden},
      {Code::not_found, events::ErrorCode::not_found},
      {Code::invite_invalid, events::ErrorCode::invite_invalid},
      {Code::banned, events::ErrorCode::banned},
      {Code::rate_limited, events::ErrorCode::rate_limited},
      {Code::version_mismatch, events::ErrorCode::version_mismatch},
      {Code::internal, events::ErrorCode::internal},
      {Code::busy, events::ErrorCode::internal},
  };
  for (const auto& c : cases) {
    // Names the hub code in a failure, which the wire code alone could not do, since two rows
    // expect internal.
    SCOPED_TRACE(code_name(c.code));
    const events::Error ev = error_event(Error(c.code, "Sentence."));
    EXPECT_EQ(ev.code, c.wire);
    EXPECT_EQ(ev.message, "Sentence.");
  }
}

}  // namespace
}  // namespace qev::hub
