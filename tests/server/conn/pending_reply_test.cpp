// A kick's or ban's reply is given when its removal lands, on the thread
// that lands it, and the request loop asks for it once it has handed the
// request on: either may come first, and the reply reaches the client
// either way, once.
#include "server/conn/pending_reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.hpp"

namespace qev::conn {
namespace {

using testing::outcome;

TEST(PendingReplyTest, TheReplyIsHandedOverOnceWhicheverSideComesFirst) {
  for (const bool given_first : {true, false}) {
    SCOPED_TRACE(given_first ? "given before it was asked for" : "asked for before it was given");
    PendingReply pending;
    std::vector<std::string> handed;
    const auto ask = [&] { pending.when_given([&](const Reply& r) { handed.push_back(outcome(r)); }); };
    if (given_first) {
      pending.give(ok());
      EXPECT_TRUE(handed.empty());
      ask();
    } else {
      ask();
      EXPECT_TRUE(handed.empty()) << "handed over before it was given";
      pending.give(ok());
    }
    EXPECT_EQ(handed, std::vector<std::string>{"ok"});
    pending.give(forbidden("too late"));
    EXPECT_EQ(handed, std::vector<std::string>{"ok"}) << "a later reply is dropped";
    ASSERT_TRUE(pending.given());
    EXPECT_EQ(outcome(*pending.given()), "ok");
  }
}

}  // namespace
}  // namespace qev::conn
