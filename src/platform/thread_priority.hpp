// Paced threads: the mechanism by which background work (the casino's
// rounds) shares the processors with member-facing work without ever
// holding a lock while it waits. What counts as member-facing, how long
// background work stands aside for it and the floor under its share are
// the server's policy (server/hub/work_order.hpp); this file only provides
// the means: a paced thread, its steps and turns, its slice, the clock its
// steps are measured on, and a bounded wait on marked work.
//
// A thread of lowered priority is the plain way, and it is what
// lower_thread_priority() does. But the casino's thread holds what members
// wait on: the database connection from BEGIN to COMMIT, the hub's state
// lock for its sends. A thread of lowered priority that a busy machine
// preempts while it holds one keeps it for as long as the others keep the
// processors, and chat waits behind it (priority inversion). Lifting the
// priority while a lock is held is not open to an unprivileged process:
// it may lower a thread's priority but not raise it again (Linux:
// RLIMIT_NICE, 0 by default).
//
// So background work is paced instead (make_background_thread): the
// thread keeps the process's priority, and whatever it holds it holds no
// longer than any other thread would; but between two of its steps, where
// it holds nothing, once it has used a step of processor time since its
// last turn (or since it last waited for work: background_idle), it waits
// until a thread of lowered priority that it keeps for the purpose has
// been given a processor (background_pause). Its runs are
// thus short and end where it holds nothing: a busy machine seldom
// preempts it in the middle of one, and it waits for a processor
// empty-handed, behind the threads of the process's priority that are
// ready to run. Beside threads that want a processor all the time (another
// program's busy loop) it gets about the share of a thread of their
// priority, where a lowered thread would get a tenth of it.
//
// A thread's slice is the other means. Linux (6.12 on) lets a thread ask
// for a slice of its own (set_thread_slice), unprivileged, without
// changing its share of the processors: a thread of a shorter slice that
// wakes takes the processor at once from one that runs a longer slice, and
// gives it back sooner. The slice is asked for under the scheduling policy
// the thread already has (a server run as batch work stays batch work); a
// thread under a policy other than the normal or batch one is left as it
// is. Which threads ask for what is the server's policy.
//
// The step is measured on step_clock(), which resolves well below a
// millisecond of the thread's own work: Linux's per-thread processor
// clock; on Windows the thread's cycle count scaled by a rate measured at
// the first use, since the processor time Windows counts advances in
// scheduler ticks (some 15.6 ms). A step counts only work: the steady time
// the thread has run since its step began, less the time it stood aside
// meanwhile (background_stood_aside), bounds what the clock says it used,
// since the thread cannot have used more processor time than that. So
// where the clock it paces on reads the same as when its step began, a
// step ends once that steady time comes to a step, and a clock of ticks,
// which moves a whole tick at once for work mostly timed already, counts
// no more than the steady time either: a coarse clock makes the steps
// shorter, never longer. After a wait for work, whose end the thread does
// not know, its work is timed from its first pause: what came before that
// is not counted, since neither clock can tell it from the wait (the steady
// time since the wait began is mostly the wait, and a clock of ticks may
// land one across it). A thread that pauses before each piece of work
// leaves out no more than its waking.
//
// Linux: lowered means the nice value goes up by `kBackgroundNice` (no
// privilege is needed to lower one's own priority). Windows:
// THREAD_PRIORITY_BELOW_NORMAL, which runs only where no thread of normal
// priority is ready: beside busy loops on every processor a turn may wait
// seconds, for Windows' own cure of starved threads (the background work
// then waits too, but holds nothing meanwhile).
//
// Thread safety: every function but Marks' acts on the calling thread
// only; Marks may be used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qev::platform {

// How much lower than the rest of the process the thread that gives a
// background thread its turns runs, in nice steps. At 10 the scheduler
// gives such a thread about a tenth of a core that a normal thread also
// wants, and all of an idle one.
inline constexpr int kBackgroundNice = 10;

// A clock of the calling thread's processor time.
using CpuClock = std::chrono::nanoseconds (*)();

// How a thread is paced.
struct Pacing {
  // The processor time the thread uses before its next turn (which comes
  // at its next pause, so a step lasts at least this long, and longer when
  // one piece of its work does).
  std::chrono::nanoseconds step;
  // What the step is measured on; null: step_clock(). Tests put a coarse
  // clock here.
  CpuClock clock = nullptr;
};

// Lowers the calling thread's priority. Returns false when the system
// refused; the thread then runs as before.
bool lower_thread_priority();

// Makes the calling thread background work, paced as `pacing` says, until
// it calls end_background_thread, which it must before it ends: starts its
// thread of lowered priority. Returns false when the system refused that
// thread or its lower priority; the calling thread then runs as before and
// its pauses return at once. A thread that is background work already stays
// as it is (true).
bool make_background_thread(Pacing pacing);

// Ends what make_background_thread started on the calling thread, its
// thread of lowered priority with it; the thread runs as before after it.
void end_background_thread();

// Whether the calling thread is background work now.
bool is_background_thread();

// To be called where the calling thread holds nothing another thread may
// wait on. On a background thread that has used its step since its step
// began: waits for a turn, and returns the processor time that step used
// (as measured above; at least the step). Otherwise returns zero at once.
std::chrono::nanoseconds background_pause();

// Whether background_pause would wait for a turn now: the calling thread
// is background work and has used its step. Changes nothing.
bool background_turn_due();

// Tells the calling background thread that it stood aside for `took` (a
// wait on Marks) since its step began: that time is not its work. Does
// nothing on any other thread.
void background_stood_aside(std::chrono::nanoseconds took);

// To be called where the calling thread is about to wait for work. On a
// background thread, its step starts over: while it waits, every thread
// ready to run may have the processor, as at a turn. Returns the processor
// time the step had used, as measured above (zero where the thread has not
// paused since it last waited for work, and on any other thread).
std::chrono::nanoseconds background_idle();

// The turns the calling thread has waited for (0 unless it is background
// work).
std::uint64_t background_turns();

// Asks the scheduler to run the calling thread in slices of `slice` (zero:
// the system's), under the policy, nice value and flags it has. False where
// the system refused, where it has no slices of a thread's own (Windows;
// Linux before 6.12, which takes the call, ignores the slice and reads
// back none), where it reads back another slice than `slice` (one outside
// the kernel's bounds, which it clamps), and for a thread under neither the
// normal nor the batch policy, which is left as it is.
bool set_thread_slice(std::chrono::nanoseconds slice);

// Whether a thread that asked for a slice of `asked` (zero: the system's)
// was given it, by the slice the system reads back after the call: a
// kernel without slices of a thread's own reads back none, and one with
// them clamps a slice outside its bounds (Linux: 0.1-100 ms). What
// set_thread_slice decides by.
bool slice_kept(std::chrono::nanoseconds asked, std::chrono::nanoseconds read_back);

// The slice the scheduler gives the calling thread: the one it asked for,
// or the system's. Zero where the system does not tell (Linux before
// 6.12, Windows).
std::chrono::nanoseconds thread_slice();

// The processor time the calling thread has used, as the system counts it.
// Windows counts it in clock ticks (some 15.6 ms).
std::chrono::nanoseconds thread_cpu_time();

// The calling thread's processor time on a clock that resolves a fraction
// of a millisecond (above); only its differences mean anything.
std::chrono::nanoseconds step_clock();

// Work marked as under way, counted, and a bounded wait for none to be.
// Never destroyed while a thread waits on it.
class Marks {
 public:
  void add() { count_.fetch_add(1); }
  void remove();
  bool any() const { return count_.load() > 0; }

  // What a wait came to: whether the marks were gone when it ended, and
  // how long it took on the steady clock (which may pass `limit` by what
  // the system's timer rounds to).
  struct Waited {
    bool clear;
    std::chrono::nanoseconds took;
  };
  // Waits until no work is marked, at most `limit`.
  Waited wait_clear(std::chrono::nanoseconds limit);

 private:
  // Both sequentially consistent: a removal that reads no waiter and a
  // waiter that reads a mark cannot both happen.
  std::atomic<int> count_{0};
  std::atomic<int> waiting_{0};
  std::mutex mutex_;
  std::condition_variable cleared_;
};

}  // namespace qev::platform
