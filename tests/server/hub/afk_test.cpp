/*
 * Tests the sweep that asks idle members in voice channels to move to the AFK channel. A single
 * sweep reads the setting, compares how long each session has been idle with the limit and sends a
 * move request; the sweeper coroutine repeats this on a timer. The fixture moves the test clock to
 * make sessions idle for an exact time, and drain() clears the set-up traffic so that the frames
 * seen afterwards come from the sweep.
 */
#include "server/hub/afk.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "db/settings.hpp"
#include "server/hub/presence.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

// The limit is the setting minus five minutes with a floor of one: 30 gives 25, 6 gives 1, and 5
// or less stays at 1. The minutes are unsigned, so the small values also guard against a
// subtraction that wraps around.
TEST(HubAfkLimit, WaitsFiveMinutesLessThanTheSettingAndAtLeastOne) {
  const std::pair<std::uint32_t, std::chrono::seconds> cases[] = {
      {30, 25min}, {10, 5min}, {7, 2min}, {6, 1min}, {5, 1min}, {1, 1min}, {0, 1min}};
  for (const auto& [minutes, limit] : cases) {
    SCOPED_TRACE(minutes);
    EXPECT_EQ(afk_idle_limit(minutes), limit);
  }
}

class HubAfkTest : public VoiceTest {
 protected:
  void SetUp() override {
    afk = add_channel("afk", records::ChannelKind::voice).id;
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
    // The setting holds the channel id and the minutes, separated by a space. Ten minutes give an
    // idle limit of five, which the ages in the tests below are built around.
    ASSERT_TRUE(db::meta_set(hub().db, db::key::afk, std::to_string(afk) + " 10"));
  }
  // A member in the lounge whose session went idle `idle_for` ago (none:
  // never).
  FakeSession& sitter(const std::string& name, std::optional<std::chrono::seconds> idle_for, bool can_move = true) {
    FakeSession& s = login_as(member(name), {.move = can_move});
    joined(s, lounge);
    if (idle_for) went_idle(s, *idle_for);
    return s;
  }
  void went_idle(FakeSession& s, std::chrono::seconds ago) {
    // Turns the clock back so that the idle mark is stamped in the past, then forward again,
    // leaving the current time unchanged for everyone else.
    clock().advance(-ago);
    set_idle(hub(), s.id, true);
    clock().advance(ago);
  }
  std::int64_t afk = 0, lounge = 0;
};

// Ann, at exactly the limit, is asked. The others each miss one condition: bob is a second short,
// cid was never idle, dan may not move, eve is already in the AFK channel and fay is in a
// direct-message call.
TEST_F(HubAfkTest, AsksThoseIdleLongEnoughToMove) {
  FakeSession& ann = sitter("ann", 5min);
  FakeSession& bob = sitter("bob", 4min + 59s);
  FakeSession& cid = sitter("cid", std::nullopt);
  FakeSession& dan = sitter("dan", 1h, /*can_move=*/false);
  FakeSession& eve = login_as(member("eve"), {.move = true});
  joined(eve, afk);
  went_idle(eve, 1h);
  FakeSession& fay = login_as(member("fay"), {.move = true});
  joined(fay, dm(fay.user, ann.user));
  went_idle(fay, 1h);
  drain();

  LogCapture log;
  afk_sweep(hub());
  EXPECT_EQ(ann.bodies(), Strings{body_of(events::MoveTo{afk, ""})});
  for (FakeSession* s : {&bob, &cid, &dan, &eve, &fay}) EXPECT_TRUE(s->frames().empty()) << s->user;
  EXPECT_TRUE(log.contains("moved someone idle to the AFK channel channel_id=" + std::to_string(lounge)));

  // The first sweep only sent a request and ann has not acted on it, so she still qualifies.
  afk_sweep(hub());
  EXPECT_EQ(ann.types(), Strings{"move_to"}) << "asked again: the sweeper remembers nobody";
}

TEST_F(HubAfkTest, DoesNothingWhenTheSettingIsOff) {
  FakeSession& ann = sitter("ann", 1h);
  drain();
  ASSERT_TRUE(db::meta_set(hub().db, db::key::afk, "off"));
  afk_sweep(hub());
  EXPECT_TRUE(ann.frames().empty());
}

TEST_F(HubAfkTest, SweepsAtOnceThenEveryThirtySecondsWithoutCatchingUpUntilStopped) {
  FakeSession& ann = sitter("ann", 1h);
  drain();
  asio::io_context io;
  std::stop_source stop;
  bool ended = false;
  asio::co_spawn(io, afk_sweeper(hub_, stop.get_token()), [&](std::exception_ptr) { ended = true; });
  EXPECT_TRUE(ann.frames().empty()) << "never inside the call";
  pass(io, 0s);
  EXPECT_EQ(ann.types().size(), 1u) << "the first sweep at once";
  pass(io, 29s);
  EXPECT_TRUE(ann.frames().empty());
  pass(io, 1s);
  EXPECT_EQ(ann.types().size(), 1u);
  // The last sweep ran at 30s, so others fall due at 60, 90 and 120s. The clock jumps to 125s, one
  // sweep runs, and the next is due at 155s, not at 150s.
  pass(io, 95s);  // three sweeps fell due: one runs, late
  EXPECT_EQ(ann.types().size(), 1u);
  pass(io, 29s);
  EXPECT_TRUE(ann.frames().empty()) << "the next comes a full period after the late one";
  pass(io, 1s);
  EXPECT_EQ(ann.types().size(), 1u);

  pass(io, 10s);
  // Comes 10 seconds into a 30-second wait, so ending without more time passing shows that the
  // stop cancels the timer.
  stop.request_stop();
  pass(io, 0s);
  EXPECT_TRUE(ended) << "a stop ends the wait at once";

  bool ended_too = false;
  asio::co_spawn(io, afk_sweeper(hub_, {}), [&](std::exception_ptr) { ended_too = true; });
  pass(io, 0s);
  // Drops the test's own reference while the sweeper waits. The sweeper must not keep the hub
  // alive, or it would never find it gone. This has to come last, as hub() cannot be used
  // afterwards.
  hub_.reset();
  pass(io, 1min);
  EXPECT_TRUE(ended_too) << "a sweep that finds the hub gone stops";
}

}  // namespace
}  // namespace qev::hub
