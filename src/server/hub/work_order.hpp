// The order of the server's work: the one rule by which background work
// (the casino's thread) gives way to what members wait on, and the limit
// of that giving way. Every number of the rule is here; the means (a paced
// thread, its turns and slice, a bounded wait) are platform's
// (platform/thread_priority.hpp), which knows no policy.
//
// The rule:
// - The casino's operations run on a paced thread: a turn behind the
//   process's other threads after each kStep of its own processor time,
//   taken between two operations, where it holds nothing (the write
//   transaction its operations share is committed first:
//   background_pause_due). A round is what
//   a member at a table waits for, so the casino's work is members' work
//   too: it is paced so that it holds a processor no longer than a step at
//   a time, not lowered beneath the rest. A step counts from the thread's
//   last turn or the end of its last wait for work, whichever came later:
//   while it waits for work every ready thread may run, as at a turn. (The
//   thread cannot tell where a wait ended, so it takes the first pause
//   after it for the end: the casino pauses before each operation.) So a
//   casino that keeps up with its rounds seldom takes a turn, and does not
//   wait behind a call's relays for one it has no use for.
// - Member-facing work that the casino stands aside for is a batch of
//   frames to sessions: one quic::PostBatch, made on any thread but the
//   casino's, in which at least kLargeFanOut frames are queued. Every
//   frame queued with send_frame counts toward it, in the outermost batch
//   on its thread, so that every walk over the sessions counts alike,
//   whoever makes it (a message, presence, the server's view, a channel
//   change, a voice roster's change, a sound played) and none has to say
//   so. Nothing else is: not a batch of fewer frames (a few members'
//   sessions, a table's audience), not a frame queued outside a batch (a
//   reply, a frame to one session), and not voice's datagrams, which are
//   no frames. Voice's events (a join, a mute, a track) are frames and
//   count like any other. A batch is marked from its kLargeFanOut-th frame
//   until every I/O thread it reaches has run the writers it woke, each of
//   which hands its frames to its stream: then its writes are made.
// - Voice's datagrams go first by the slices below, not by the casino
//   standing aside. A call relays hundreds of packets a second, so marking
//   them would have the casino stand aside for all its allowance holds;
//   and where that matters, a casino with more rounds to answer than
//   processors to answer them with, each wait is rounds a second lost.
//   Tried with a tenth of the casino's time for it, a call of 8 speakers
//   and 48 members cost a saturated casino from an eighth to a third of
//   its rounds a second, to bring the call's p99 at that load from 4-9 ms
//   to 3 ms: within one of its 20 ms frames either way.
// - At a pause, while any such mark is held and its allowance holds time,
//   the casino's thread waits for the marks to go, for at most its
//   allowance and kLongestAside, whichever is less. A wait can run over
//   that: the timer rounds it up, and on a loaded machine the thread waits
//   for a processor once it is woken (up to some 10 ms). All of a wait is
//   charged to the allowance, which may then go below zero and is earned
//   back before the next wait. The allowance is earned by the casino's own
//   work, one part of time per kAsidePerWork parts of each step it used,
//   and never holds more than kLongestAside. What a step used is the
//   pacing clock's count, never more than the steady time the step ran
//   less the time it stood aside meanwhile (platform/thread_priority.hpp),
//   and a step starts after each turn and at the end of each wait for
//   work: what the clock moved across a wait is no work. So however
//   much member-facing work there is, in any stretch of the casino's time
//   (its work and its standing aside) standing aside takes at most a
//   quarter, plus kLongestAside, plus what the stretch's last wait ran
//   over: the casino keeps at least three quarters of the processor time
//   it would have had, and no member-facing stream can take more than a
//   quarter of its rounds a second, nor stop them.
// - Work made on the casino's thread (its own sends) marks nothing.
// - The I/O threads, which relay datagrams and read and write the
//   streams, run in the shortest slice the system gives,
//   kMemberFacingSlice; every other thread keeps the system's. So an I/O
//   thread woken by a datagram or a request's frame takes a processor from
//   a casino step at once, rather than after what is left of the step's
//   slice, relays the one or hands the other on, and gives the processor
//   back: voice, which marks nothing, is served first this way. It
//   cannot starve the casino either, since a slice changes when a thread
//   runs and not how much: the scheduler still gives the casino's thread
//   its fair share beside them. (Linux 6.12 on; elsewhere every thread
//   runs in the system's slices.)
// - The request pool's threads, which answer the requests the I/O threads
//   read, keep the system's slice, as do the casino's and the blocking
//   pool's: so an answer waits, beside a casino step, for the scheduler to
//   give its thread a processor. Given the short slice too, they took
//   processors as readily from the I/O threads as from the casino, and a
//   call's relays came late, with the casino idle as well: in two runs of
//   three its p99 was 11-12 ms, where it is 1.4-3 ms without.
//
// Thread safety: MemberFacing and frame_queued may be used on any thread; the
// functions that make or pause a thread act on the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace asio {
class io_context;
}

namespace qev::hub {

// The casino's processor time between two turns. About as long as it may
// hold a processor that a member's thread wants: small beside a chat
// message's delivery (a couple of milliseconds to a few hundred sessions),
// large beside what a turn costs on an idle machine (two thread switches).
inline constexpr std::chrono::microseconds kStep{1000};

// The fewest frames one batch queues to sessions for it to be member-facing
// work. A chat message to a community's few hundred sessions costs some
// 10 µs of writes a session, 2 ms in all, which the last member waits for;
// below 64 sessions the writes take less than the step the casino would run
// beside them, so that standing aside would cost the casino a pause and
// spare nobody a delay worth having.
inline constexpr std::size_t kLargeFanOut = 64;

// The longest the casino waits at one pause: the writes of a fan-out to a
// thousand sessions on a busy machine.
inline constexpr std::chrono::microseconds kLongestAside{4000};

// The casino earns the right to stand aside for 1 part of time per this
// many parts of its own work: at most a quarter of its time goes to
// standing aside.
inline constexpr int kAsidePerWork = 3;

// The slice the I/O threads ask for: Linux's shortest. A datagram's relay
// or a request's reply takes some tens of microseconds, so most are done
// within one such slice.
inline constexpr std::chrono::microseconds kMemberFacingSlice{100};

// Member-facing work under way while it lives. Neither copied nor moved:
// shared where it must outlive its maker.
class MemberFacing {
 public:
  MemberFacing();
  ~MemberFacing();
  MemberFacing(const MemberFacing&) = delete;
  MemberFacing& operator=(const MemberFacing&) = delete;
};

// Whether any member-facing work is under way.
bool member_facing_under_way();

// One frame was queued to a session (send_frame does this): counted in the
// outermost quic::PostBatch on the calling thread, whose kLargeFanOut-th
// frame marks member-facing work until the batch's hand-offs have run.
// Counts nothing outside a batch, and marks nothing on a background thread.
void frame_queued();

// Makes the calling thread one that serves members under the rule above
// (an I/O thread, at its start). False where the system gives it no slice
// of its own: it then runs as before.
bool begin_member_facing_thread();

// Makes the calling thread background work under the rule above (the
// casino's thread, at start-up), its steps measured on `clock` (null: the
// platform's step clock; tests put a coarse one here). False when the
// system refused: the thread then runs unpaced and its pauses return at
// once.
bool begin_background_work(std::chrono::nanoseconds (*clock)() = nullptr);
// Ends it; the thread must call it before it ends.
void end_background_work();
// Where the calling background thread is about to wait for work (the
// casino's thread, with no operation left to run): its next step starts
// afresh. Elsewhere does nothing.
void idle_background_work();
// Runs `context`'s handlers on the calling thread until the context stops:
// what is ready runs, and before the thread waits for more it calls
// idle_background_work. Each handler runs in a quic::PostBatch, so that
// what it hands to other threads goes at its end, one post per thread.
void run_background_work(asio::io_context& context);
// Where the calling thread holds nothing (between two casino
// operations): hands over what the batch the thread runs in holds
// (quic::PostBatch::hand_over), so that each operation's hand-offs go as
// one when it ends; then, on a background thread, stands aside and waits
// for its turn as the rule says; elsewhere returns at once.
void pause_background_work();

// Whether pause_background_work would wait now, on the calling thread: its
// turn is due, or it would stand aside for member-facing work. What it
// holds must be let go first (the casino commits its group of operations).
bool background_pause_due();

// What the calling background thread's pauses came to since
// begin_background_work: for tests.
struct BackgroundAccount {
  std::uint64_t asides = 0;           // pauses at which it stood aside
  std::chrono::nanoseconds waited{};   // time it stood aside, all told
  std::chrono::nanoseconds longest{};  // the longest one time it stood aside
  std::chrono::nanoseconds worked{};   // its steps' processor time, all told
};
BackgroundAccount background_account();

}  // namespace qev::hub
