/*
 * Checks a session's queue of outgoing frames from both ends: send_frame puts frames in through an
 * Outbox, and an OutboxReader takes them out, reports each size through written() so that
 * queued_bytes falls, and waits on a doorbell. The FakeSession tests cover limits, order and
 * holds. Later ones call Outbox::create themselves and pass take_or_wait an instant, so a wait can
 * be examined to the nanosecond. The last runs the waiting coroutine against real sender threads.
 */
#include "server/hub/outbox.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <thread>

#include "server/hub/doorbell.hpp"
#include "server/hub/outbox_wait.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using testing::FakeSession;
using testing::LogCapture;
using testing::ManualClock;

Frame frame_of(std::size_t n) { return make_frame(std::string(n, 'x')); }

TEST(HubSendFrame, TheLargestFrameGoesAndOneByteMoreDoesNot) {
  LogCapture log;
  FakeSession s;
  EXPECT_TRUE(send_frame(s.outbox, frame_of(kMaxFrame)));
  EXPECT_FALSE(send_frame(s.outbox, frame_of(kMaxFrame + 1)));
  // The refused frame is one byte over, so the logged length puts kMaxFrame at 1,048,580, which is
  // 4 bytes past a mebibyte.
  EXPECT_TRUE(log.contains("not sending a control frame that's too big for clients len=1048581"));
  EXPECT_EQ(s.frames().size(), 1u);
  EXPECT_TRUE(s.link->closes().empty()) << "a refused frame leaves the session connected";
}

TEST(HubSendFrame, ASessionThatStopsReadingIsClosedAtSixteenMebibytes) {
  LogCapture log;
  FakeSession s;
  // 16,777,116 bytes queued: fifteen whole frames and one 100 bytes short.
  const Frame whole = frame_of(1'048'576);
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(send_frame(s.outbox, whole));
  ASSERT_TRUE(send_frame(s.outbox, frame_of(1'048'476)));
  ASSERT_EQ(s.outbox.queued_bytes(), 16'777'116u);

  // 101 more bytes would make 16,777,217, one over 16 MiB. The refused frame is not counted, so
  // the total stays as it was, and the link is asked once to close.
  EXPECT_FALSE(send_frame(s.outbox, frame_of(101)));
  EXPECT_EQ(s.outbox.queued_bytes(), 16'777'116u);
  EXPECT_EQ(s.link->closes(), (std::vector<std::pair<std::uint64_t, std::string>>{{5, "too far behind"}}));
  EXPECT_TRUE(log.contains("disconnecting a client that stopped reading"));

  // Asking the link to close does not shut the queue: a frame that fits is still accepted, and
  // 16,777,116 + 100 lands exactly on the limit, which is allowed.
  EXPECT_TRUE(send_frame(s.outbox, frame_of(100)));
  EXPECT_EQ(s.outbox.queued_bytes(), kMaxQueuedBytes);
}

TEST(HubSendFrame, WrittenFramesMakeRoomAgain) {
  FakeSession s;
  const Frame whole = frame_of(1'048'576);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(send_frame(s.outbox, whole));
  ASSERT_FALSE(send_frame(s.outbox, frame_of(1)));
  s.frames();  // the writer wrote them all
  EXPECT_EQ(s.outbox.queued_bytes(), 0u);
  EXPECT_TRUE(send_frame(s.outbox, frame_of(1)));
}

TEST(HubSendFrame, AClosedQueueDropsFramesQuietly) {
  FakeSession s;
  // Dropping the reader closes the queue. Sends then fail without asking the link to close, unlike
  // a refusal by a full queue.
  s.reader.reset();
  EXPECT_FALSE(send_frame(s.outbox, frame_of(10)));
  EXPECT_TRUE(s.link->closes().empty());
  EXPECT_FALSE(send_frame(Outbox(), frame_of(10))) << "an Outbox without a queue";
}

TEST(HubOutboxReader, KeepsTheOrderAndSharesTheBytes) {
  FakeSession s;
  const Frame a = frame_of(3), b = frame_of(4);
  ASSERT_TRUE(send_frame(s.outbox, a));
  ASSERT_TRUE(send_frame(s.outbox, b));
  const auto got = s.frames();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(same_buffer(got[0], a));
  EXPECT_TRUE(same_buffer(got[1], b));
}

TEST(HubOutboxHold, FramesQueuedDuringAHoldComeAfterTheFrameThatEndsIt) {
  FakeSession s;
  const Frame before = frame_of(2), during = frame_of(3), first = frame_of(5);
  ASSERT_TRUE(send_frame(s.outbox, before));
  // The hold also covers what was queued ahead of it, so the writer does not see `before` either.
  // Held bytes still count: 2 + 3 = 5.
  s.outbox.hold();
  ASSERT_TRUE(send_frame(s.outbox, during));
  EXPECT_TRUE(s.frames().empty()) << "the writer sees nothing while the queue is held";
  EXPECT_EQ(s.outbox.queued_bytes(), 5u);
  ASSERT_TRUE(s.outbox.release(first));
  const auto got = s.frames();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(same_buffer(got[0], first));
  EXPECT_TRUE(same_buffer(got[1], before));
  EXPECT_TRUE(same_buffer(got[2], during));
  EXPECT_EQ(s.outbox.queued_bytes(), 0u);
}

TEST(HubOutboxHold, AFirstFrameThatCannotGoStillEndsTheHold) {
  LogCapture log;
  FakeSession s;
  s.outbox.hold();
  ASSERT_TRUE(send_frame(s.outbox, frame_of(7)));
  // The false result speaks for the first frame alone. If the hold stayed on after it, the 7-byte
  // frame would wait for a release that never comes.
  EXPECT_FALSE(s.outbox.release(frame_of(kMaxFrame + 1)));
  EXPECT_TRUE(log.contains("not sending a control frame that's too big for clients"));
  const auto got = s.frames();
  ASSERT_EQ(got.size(), 1u) << "what waited goes on";
  EXPECT_EQ(frame_size(got[0]), 7u);

  FakeSession gone;
  gone.reader.reset();
  gone.outbox.hold();
  EXPECT_FALSE(gone.outbox.release(frame_of(1))) << "the writer is gone";
}

// The writer reuses one vector for its takes and the queue keeps room
// between them: rounds small and large (past the room a queue keeps), with a
// hold between, still give every frame once, in order.
TEST(HubOutboxReader, RoundsOfTakesIntoOneVectorKeepEveryFrameInOrder) {
  auto link = std::make_shared<testing::FakeLink>();
  auto [outbox, reader] = Outbox::create(link, std::make_shared<ManualClock>());
  std::vector<std::string> sent, got;
  std::vector<Frame> batch;
  int next = 0;
  // Texts come from one running counter, so a lost, doubled or swapped frame shows when got is
  // compared with sent. The frame gets a copy because sent keeps its own.
  const auto send = [&](int n) {
    for (int i = 0; i < n; ++i) {
      sent.push_back(std::to_string(next++));
      ASSERT_TRUE(send_frame(outbox, make_frame(std::string(sent.back()))));
    }
  };
  // One round of the writer: take appends to the batch and returns how many it added, so the new
  // frames start at index `before`. Starting at 0 when the batch was kept would record and report
  // older frames twice.
  const auto take = [&](bool keep_batch) {
    if (!keep_batch) batch.clear();
    const std::size_t before = batch.size();
    const std::size_t n = reader.take(batch);
    EXPECT_EQ(batch.size(), before + n);
    for (std::size_t i = before; i < batch.size(); ++i) {
      got.emplace_back(frame_bytes(batch[i]));
      reader.written(frame_size(batch[i]));
    }
  };
  for (int n : {1, 3, 300, 2, 1000, 1, 0, 5}) {
    send(n);
    take(false);
  }
  send(4);
  take(true);  // behind what the batch still holds
  send(2);
  outbox.hold();
  send(3);
  take(false);  // nothing while held
  // Five frames wait, 2 sent before the hold and 3 during it, and the held take brought none, so
  // the releasing frame belongs ahead of these five.
  sent.insert(sent.end() - 5, "first");  // in front of all that waited
  ASSERT_TRUE(outbox.release(make_frame(std::string("first"))));
  take(false);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(outbox.queued_bytes(), 0u);
}

// A doorbell that counts its rings.
struct CountingBell final : detail::Doorbell {
  void ring() override { ++rings; }
  int rings = 0;
};

TEST(HubOutboxReader, TakeOrWaitKeepsTheBellUntilFramesComeOrTheSendersGo) {
  auto link = std::make_shared<testing::FakeLink>();
  auto clock = std::make_shared<ManualClock>();
  auto [outbox, reader] = Outbox::create(link, clock);
  auto bell = std::make_shared<CountingBell>();
  std::vector<Frame> got;
  const Instant now = clock->now();
  // With nothing queued the reader leaves its bell with the queue. The first send rings it and
  // uses it up, so the second finds none to ring.
  EXPECT_EQ(reader.take_or_wait(got, bell, now).took, OutboxReader::Took::waiting);
  ASSERT_TRUE(send_frame(outbox, frame_of(4)));
  ASSERT_TRUE(send_frame(outbox, frame_of(4)));
  EXPECT_EQ(bell->rings, 1) << "one ring per wait";
  EXPECT_EQ(reader.take_or_wait(got, bell, now).took, OutboxReader::Took::frames);
  EXPECT_EQ(got.size(), 2u);

  outbox.hold();
  ASSERT_TRUE(send_frame(outbox, frame_of(4)));
  EXPECT_EQ(reader.take_or_wait(got, bell, now).took, OutboxReader::Took::waiting) << "held";
  EXPECT_EQ(bell->rings, 1);
  outbox = Outbox();  // the last sender goes: a hold nobody can end is over
  EXPECT_EQ(bell->rings, 2);
  // What is still queued comes out before the end is reported; otherwise the last frame would be
  // lost.
  EXPECT_EQ(reader.take_or_wait(got, bell, now).took, OutboxReader::Took::frames);
  EXPECT_EQ(reader.take_or_wait(got, bell, now).took, OutboxReader::Took::ended);
}

// Presence frames wait for their window, and whatever ends the wait takes
// every frame queued, in the order queued. Each case queues presence
// frames, then does what it names; the reader looks at the moment the
// first presence frame's window ends, less a nanosecond. Time is the
// queue's clock, moved by hand.
TEST(HubOutboxPresence, PresenceWaitsForItsWindowAndAnythingElseTakesItAlong) {
  enum class Then { nothing, chat, batch_full, senders_gone, hold_and_release };
  struct Case {
    const char* name;
    Then then;
    bool due_at_once;
  };
  const Case cases[] = {
      {"presence alone waits", Then::nothing, false},
      {"a frame that must go now", Then::chat, true},
      {"a batch's worth of presence", Then::batch_full, true},
      {"the last sender gone", Then::senders_gone, true},
      {"a hold ended by its first frame", Then::hold_and_release, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto link = std::make_shared<testing::FakeLink>();
    auto clock = std::make_shared<ManualClock>();
    auto [outbox, reader] = Outbox::create(link, clock);
    auto bell = std::make_shared<CountingBell>();
    std::vector<Frame> got;
    ASSERT_EQ(reader.take_or_wait(got, bell, clock->now()).took, OutboxReader::Took::waiting);

    std::vector<std::string> sent;
    const auto send = [&](std::string text, Pace pace) {
      sent.push_back(text);
      ASSERT_TRUE(send_frame(outbox, make_frame(std::move(text)), pace));
    };
    const Instant opened = clock->now();
    send("p1", Pace::presence);
    EXPECT_EQ(bell->rings, 1) << "the first presence frame wakes the writer to set its timer";
    // The answer `later` gives the due time and leaves the bell in place again, so that something
    // urgent can still cut the wait short.
    const auto first = reader.take_or_wait(got, bell, clock->now());
    ASSERT_EQ(first.took, OutboxReader::Took::later);
    EXPECT_EQ(first.due, opened + kPresenceWindow);
    // The second frame comes half a window after the first. Had it restarted the wait, due would
    // move to opened + 1.5 windows, and the check on taken.due would fail.
    clock->advance(kPresenceWindow / 2);
    send("p2", Pace::presence);
    EXPECT_EQ(bell->rings, 1) << "a presence frame behind another wakes nobody";
    switch (c.then) {
      case Then::nothing:
        break;
      case Then::chat:
        send("chat", Pace::now);
        break;
      case Then::batch_full:
        send(std::string(kPresenceBatchBytes, 'x'), Pace::presence);
        break;
      case Then::senders_gone:
        outbox = Outbox();
        break;
      case Then::hold_and_release:
        outbox.hold();
        send("p3", Pace::presence);
        sent.insert(sent.begin(), "ready");
        ASSERT_TRUE(outbox.release(make_frame(std::string("ready"))));
        break;
    }
    EXPECT_EQ(bell->rings, c.due_at_once ? 2 : 1);
    // A nanosecond before the window ends, time alone cannot make the frames due, so getting them
    // here means the case's own event did it.
    const auto before_window = first.due - std::chrono::nanoseconds(1);
    const auto taken = reader.take_or_wait(got, bell, before_window);
    if (!c.due_at_once) {
      ASSERT_EQ(taken.took, OutboxReader::Took::later);
      EXPECT_EQ(taken.due, first.due) << "the window runs from the first presence frame";
      EXPECT_TRUE(got.empty());
      EXPECT_EQ(reader.take_or_wait(got, bell, first.due).took, OutboxReader::Took::frames);
    } else {
      ASSERT_EQ(taken.took, OutboxReader::Took::frames);
    }
    std::vector<std::string> texts;
    for (const Frame& f : got) texts.emplace_back(frame_bytes(f));
    EXPECT_EQ(texts, sent);
  }
}

// After a take the next presence frame starts a window of its own, and the
// plain take() (the hub's tests read queues with it) never waits.
TEST(HubOutboxPresence, EachTakeStartsAFreshWindowAndPlainTakesDoNotWait) {
  auto link = std::make_shared<testing::FakeLink>();
  auto clock = std::make_shared<ManualClock>();
  auto [outbox, reader] = Outbox::create(link, clock);
  auto bell = std::make_shared<CountingBell>();
  std::vector<Frame> got;
  ASSERT_TRUE(send_frame(outbox, frame_of(3), Pace::presence));
  const auto first = reader.take_or_wait(got, bell, clock->now());
  ASSERT_EQ(first.took, OutboxReader::Took::later);
  ASSERT_EQ(reader.take_or_wait(got, bell, first.due).took, OutboxReader::Took::frames);
  EXPECT_EQ(reader.take_or_wait(got, bell, first.due).took, OutboxReader::Took::waiting);

  clock->advance(kPresenceWindow / 5);
  ASSERT_TRUE(send_frame(outbox, frame_of(3), Pace::presence));
  // Call the first send T and the window W. This frame was sent at T + W/5, so its window ends at
  // T + W + W/5, which is first.due + W/5. The reader's instant is an argument and need not match
  // the clock, which only dates the sends.
  const auto second = reader.take_or_wait(got, bell, first.due - std::chrono::nanoseconds(1));
  ASSERT_EQ(second.took, OutboxReader::Took::later);
  EXPECT_EQ(second.due, first.due + kPresenceWindow / 5);

  got.clear();
  EXPECT_EQ(reader.take(got), 1u);
  ASSERT_TRUE(send_frame(outbox, frame_of(3), Pace::presence));
  ASSERT_TRUE(send_frame(outbox, frame_of(3)));
  EXPECT_EQ(reader.take_or_wait(got, bell, first.due).took, OutboxReader::Took::frames)
      << "a frame that must go now, queued since the last take";
}

// The writer's loop as the connection layer runs it: wait, take, write.
asio::awaitable<std::size_t> drain_until_closed(OutboxReader& reader) {
  std::size_t frames = 0;
  std::vector<Frame> batch;
  while (co_await wait_for_frames(reader)) {
    batch.clear();
    frames += reader.take(batch);
    for (const Frame& f : batch) reader.written(frame_size(f));
  }
  co_return frames;
}

TEST(HubOutboxReader, WakesForFramesFromOtherThreadsAndEndsWhenEverySenderIsGone) {
  for (int round = 0; round < 20; ++round) {
    // Before the reader: the bell its wait makes lives on this context.
    asio::io_context io;
    auto link = std::make_shared<testing::FakeLink>();
    auto [outbox, reader] = Outbox::create(link, std::make_shared<ManualClock>());
    // Spawned before the thread starts: run() returns as soon as its context has no work, and this
    // coroutine is the work that keeps it going until the reader ends.
    auto done = asio::co_spawn(io, drain_until_closed(reader), asio::use_future);
    std::thread runner([&] { io.run(); });

    // 4 x 250 frames of 8 bytes are 8,000 bytes in all, far below the queue's limit, so no send is
    // refused however slowly the reader drains.
    constexpr int kThreads = 4, kEach = 250;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      // Each thread holds its own copy and so counts as a sender until it ends. After the joins
      // the test's outbox is the only one left.
      senders.emplace_back([copy = outbox] {
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(send_frame(copy, frame_of(8)));
      });
    }
    for (auto& t : senders) t.join();
    outbox = Outbox();  // the last sender goes: the reader finishes
    EXPECT_EQ(done.get(), std::size_t{kThreads * kEach});
    runner.join();
  }
}

}  // namespace
}  // namespace qev::hub
