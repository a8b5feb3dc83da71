// Threads whose work must never delay what members wait on: the casino's
// rounds beside chat and voice.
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
// it holds nothing, once it has used kBackgroundStep of processor time
// since its last turn, it waits until a thread of lowered priority that it
// keeps for the purpose has been given a processor (background_pause). Its
// runs are thus short and end where it holds nothing: a busy machine
// seldom preempts it in the middle of one, and it waits for a processor
// empty-handed, behind the threads of the process's priority that are
// ready to run. Beside threads that want a processor all the time (another
// program's busy loop) it gets about the share of a thread of their
// priority, where a lowered thread would get a tenth of it.
//
// A step is still preempted now and then: a thread that wakes takes the
// processor, and a busy loop whose turn is due may then run its whole
// slice (some 3 ms) before the step goes on, with whatever it holds.
// Linux (6.12 on) lets a thread ask for a shorter slice of its own,
// unprivileged, without changing its share: the scheduler then gives the
// processor back to it sooner, in smaller pieces. A background thread
// asks for the shortest, kBackgroundSlice, so that what it holds is held
// for little longer than the processor time it uses.
//
// Even so, a background thread that runs beside member-facing work takes
// half a processor from it whenever the two meet on one, and a message
// fanned out to a few hundred members is just such work: a millisecond or
// two of writes on the I/O threads, which the last member waits for. So
// member-facing work is marked while it is under way (Foreground), and a
// background thread that pauses meanwhile stands aside until it is done.
// Each wait is bounded (kForegroundWait), and after a bounded wait the
// thread runs a whole step before it stands aside again: a community that
// is never quiet slows its background work, but never stops it.
//
// Linux: lowered means the nice value goes up by `kBackgroundNice` (no
// privilege is needed to lower one's own priority). Windows:
// THREAD_PRIORITY_BELOW_NORMAL, which runs only where no thread of normal
// priority is ready: beside busy loops on every processor a turn may wait
// seconds, for Windows' own cure of starved threads (the background work
// then waits too, but holds nothing meanwhile).
//
// Thread safety: every function acts on the calling thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

namespace qev::platform {

// How much lower than the rest of the process, in nice steps. At 10 the
// scheduler gives such a thread about a tenth of a core that a normal thread
// also wants, and all of an idle one.
inline constexpr int kBackgroundNice = 10;

// The processor time a background thread uses before its next turn (which
// comes at its next pause, so a step lasts at least this long, and longer
// when one piece of its work does). About as long as a background thread
// holds a processor that a thread of the process's priority wants: small
// beside a chat message's delivery, large beside what a turn costs on an
// idle machine (two thread switches).
inline constexpr std::chrono::microseconds kBackgroundStep{1000};

// The slice a background thread asks for (Linux's shortest).
inline constexpr std::chrono::microseconds kBackgroundSlice{100};

// The longest a background thread stands aside for member-facing work at
// one pause: some fan-outs' worth, on a busy machine.
inline constexpr std::chrono::microseconds kForegroundWait{4000};

// Member-facing work under way, from when it is made until it is
// destroyed: background threads stand aside for it at their pauses. Made
// on a background thread it marks nothing (a background thread's own work
// is never member-facing). Move-only.
class Foreground {
 public:
  Foreground();
  ~Foreground();
  Foreground(Foreground&& o) noexcept : marks_(std::exchange(o.marks_, false)) {}
  Foreground& operator=(Foreground&&) = delete;
  Foreground(const Foreground&) = delete;
  Foreground& operator=(const Foreground&) = delete;

  // Whether this one marks work (it was not made on a background thread).
  bool marks() const { return marks_; }

 private:
  bool marks_;
};

// Whether any Foreground marks work now.
bool foreground_active();

// Lowers the calling thread's priority. Returns false when the system
// refused; the thread then runs as before.
bool lower_thread_priority();

// Makes the calling thread background work (above) until it calls
// end_background_thread, which it must before it ends: starts its thread
// of lowered priority. Returns false when the system refused that thread
// or its lower priority; the calling thread then runs as before and its
// pauses return at once.
bool make_background_thread();

// Ends what make_background_thread started on the calling thread, its
// thread of lowered priority with it; the thread runs as before after it.
void end_background_thread();

// To be called where the calling thread holds nothing another thread may
// wait on. On a background thread: first, while member-facing work is
// under way (and no wait ran out since its last turn), stands aside until
// it ends or kForegroundWait passes; then, once it has used
// kBackgroundStep since its last turn, waits for a turn. On any other
// thread: returns at once.
void background_pause();

// The turns the calling thread has waited for (0 unless it is background
// work).
std::uint64_t background_turns();

// The pauses at which the calling thread stood aside for member-facing
// work (0 unless it is background work).
std::uint64_t background_yields();

// The slice the scheduler gives the calling thread: the one it asked for,
// or the system's. Zero where the system does not tell (Linux before
// 6.12, Windows).
std::chrono::nanoseconds thread_slice();

// The processor time the calling thread has used. Windows counts it in
// clock ticks (some 15.6 ms).
std::chrono::nanoseconds thread_cpu_time();

}  // namespace qev::platform
