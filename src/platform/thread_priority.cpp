#include "platform/thread_priority.hpp"

#if defined(_WIN32)
#include <windows.h>
// QueryThreadCycleTime.
#include <realtimeapiset.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace qev::platform {

#if defined(_WIN32)

bool lower_thread_priority() { return SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL) != 0; }

bool set_thread_slice(std::chrono::nanoseconds) { return false; }

std::chrono::nanoseconds thread_slice() { return {}; }

std::chrono::nanoseconds thread_cpu_time() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return {};
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::nanoseconds(static_cast<std::int64_t>((ticks(kernel) + ticks(user)) * 100));
}

namespace {

// The thread's cycle count per nanosecond, measured once: the median of
// five short spins on the steady clock. A spin that was preempted reads
// fewer cycles for its time, and the median leaves out two such spins, so
// that one preemption neither costs the process its fine clock nor makes
// its steps short. Zero where the count does not advance in every spin (a
// count kept in ticks): the steps are then measured on the processor time
// Windows counts, bounded by the steady clock.
double cycles_per_ns() {
  static const double rate = [] {
    using Steady = std::chrono::steady_clock;
    double rates[5] = {};
    for (double& r : rates) {
      ULONG64 c0 = 0, c1 = 0;
      if (!QueryThreadCycleTime(GetCurrentThread(), &c0)) return 0.0;
      const auto t0 = Steady::now();
      Steady::time_point t1;
      do {
        t1 = Steady::now();
      } while (t1 - t0 < std::chrono::microseconds(200));
      if (!QueryThreadCycleTime(GetCurrentThread(), &c1) || c1 <= c0) return 0.0;
      r = static_cast<double>(c1 - c0) /
          static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    }
    std::sort(rates, rates + 5);
    return rates[2];
  }();
  return rate;
}

}  // namespace

std::chrono::nanoseconds step_clock() {
  const double rate = cycles_per_ns();
  ULONG64 cycles = 0;
  if (rate <= 0 || !QueryThreadCycleTime(GetCurrentThread(), &cycles)) return thread_cpu_time();
  return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(cycles) / rate));
}

#elif defined(__linux__)

// On Linux a nice value belongs to a thread, named by its thread id.
bool lower_thread_priority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return false;
  return ::setpriority(PRIO_PROCESS, tid, now + kBackgroundNice) == 0;
}

std::chrono::nanoseconds thread_cpu_time() {
  timespec t{};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return {};
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::chrono::nanoseconds step_clock() { return thread_cpu_time(); }

namespace {

// The kernel's struct sched_attr as far as its first version, which every
// kernel that has the call accepts; glibc has no wrapper for it.
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t policy = 0;
  std::uint64_t flags = 0;
  std::int32_t nice = 0;
  std::uint32_t priority = 0;
  std::uint64_t runtime = 0;  // a fair thread's slice; 0: the system's
  std::uint64_t deadline = 0;
  std::uint64_t period = 0;
};

constexpr std::uint32_t kSchedOther = 0;
constexpr std::uint32_t kSchedBatch = 3;
// The one flag that the first version of the struct carries whole; the
// others (utilisation clamps) need fields beyond it.
constexpr std::uint64_t kResetOnFork = 0x01;

}  // namespace

// Under the policy, nice value and reset-on-fork flag the thread has, which
// the call would otherwise set too. A thread under neither the normal nor
// the batch policy (idle, real-time) is left alone: its processors come by
// other rules, which the call would change. A kernel without slices of a
// thread's own takes the call and ignores the slice (and reads back none),
// so a slice counts as given only when the kernel reads it back.
bool set_thread_slice(std::chrono::nanoseconds slice) {
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return false;
  if (attr.policy != kSchedOther && attr.policy != kSchedBatch) return false;
  attr.size = sizeof attr;
  attr.flags &= kResetOnFork;
  attr.runtime = static_cast<std::uint64_t>(slice.count());
  if (::syscall(SYS_sched_setattr, 0, &attr, 0) != 0) return false;
  return slice_kept(slice, thread_slice());
}

std::chrono::nanoseconds thread_slice() {
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return {};
  return std::chrono::nanoseconds(attr.runtime);
}

#else

bool lower_thread_priority() { return false; }

bool set_thread_slice(std::chrono::nanoseconds) { return false; }

std::chrono::nanoseconds thread_slice() { return {}; }

std::chrono::nanoseconds thread_cpu_time() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::nanoseconds step_clock() { return thread_cpu_time(); }

#endif

bool slice_kept(std::chrono::nanoseconds asked, std::chrono::nanoseconds read_back) {
  return asked.count() == 0 || read_back == asked;
}

namespace {

// The thread of lowered priority whose turns a background thread waits
// for: asked for a turn, it answers as soon as it runs. Its mutex is never
// held while anything else is: a preempted holder delays only the
// background thread, which is waiting for this thread anyway.
class Turns {
 public:
  // Null when the thread could not be started or lowered.
  static std::unique_ptr<Turns> start() {
    auto turns = std::unique_ptr<Turns>(new Turns());
    std::promise<bool> lowered;
    auto told = lowered.get_future();
    try {
      turns->thread_ = std::thread([shared = turns->shared_, lowered = std::move(lowered)]() mutable {
        const bool ok = lower_thread_priority();
        lowered.set_value(ok);
        if (ok) shared->answer();
      });
    } catch (const std::system_error&) {
      return nullptr;
    }
    if (!told.get()) {
      turns->thread_.join();
      return nullptr;
    }
    return turns;
  }

  ~Turns() {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->end = true;
    }
    shared_->asked_cv.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // Blocks until the thread has run since the call.
  void take() {
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    const std::uint64_t mine = ++s.asked;
    s.asked_cv.notify_one();
    s.given_cv.wait(lock, [&] { return s.given >= mine; });
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable asked_cv, given_cv;
    std::uint64_t asked = 0, given = 0;
    bool end = false;

    void answer() {
      std::unique_lock lock(mutex);
      for (;;) {
        asked_cv.wait(lock, [&] { return end || given != asked; });
        if (end) return;
        given = asked;
        given_cv.notify_one();
      }
    }
  };

  Turns() = default;

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::thread thread_;
};

struct Paced {
  using Steady = std::chrono::steady_clock;

  std::unique_ptr<Turns> turns;
  Pacing pacing;
  std::chrono::nanoseconds since;  // the clock where its step began
  // The steady clock where its work began, moved on by the time it stood
  // aside since. Where `working` is false the thread has waited for work
  // since and not paused yet, and nothing it did since is counted.
  Steady::time_point since_steady;
  bool working = true;
  std::uint64_t taken = 0;

  // Starts a step at `now` on the pacing clock, the thread working.
  void start_step(std::chrono::nanoseconds now) {
    since = now;
    since_steady = Steady::now();
    working = true;
  }

  // The processor time the step has used: what the pacing clock says,
  // never more than the steady time its work took (a clock of ticks moves
  // a whole tick at once, for work mostly counted already), and that
  // steady time where the clock has not moved. Zero where the thread has
  // waited for work since and not paused: the steady time since the wait
  // began is mostly the wait, and a tick that lands across the wait tells
  // nothing of work either.
  std::chrono::nanoseconds used(Steady::time_point now) const {
    if (!working) return {};
    const std::chrono::nanoseconds by_clock = pacing.clock() - since;
    const std::chrono::nanoseconds by_steady = now - since_steady;
    if (by_clock > std::chrono::nanoseconds::zero()) return std::min(by_clock, by_steady);
    return by_steady;
  }
};

// A plain pointer, ended by end_background_thread: a thread_local with a
// destructor would end it at the thread's exit, but MinGW runs those where
// joining a thread fails (Windows' loader lock) and ends the process.
thread_local Paced* paced = nullptr;

}  // namespace

bool make_background_thread(Pacing pacing) {
  if (paced) return true;
  if (!pacing.clock) pacing.clock = &step_clock;
  auto turns = Turns::start();
  if (!turns) return false;
  paced = new Paced{std::move(turns), pacing, {}, {}, true, 0};
  paced->start_step(pacing.clock());
  return true;
}

void end_background_thread() {
  delete std::exchange(paced, nullptr);
}

bool is_background_thread() { return paced != nullptr; }

std::chrono::nanoseconds background_pause() {
  if (!paced) return {};
  if (!paced->working) {
    // Back from a wait for work, which ended where it cannot tell: its
    // work is timed from here.
    paced->start_step(paced->pacing.clock());
    return {};
  }
  const std::chrono::nanoseconds used = paced->used(Paced::Steady::now());
  if (used < paced->pacing.step) return {};
  paced->turns->take();
  ++paced->taken;
  // From the end of the turn: the wait itself is not a step.
  paced->start_step(paced->pacing.clock());
  return used;
}

bool background_turn_due() {
  if (!paced) return false;
  return paced->used(Paced::Steady::now()) >= paced->pacing.step;
}

void background_stood_aside(std::chrono::nanoseconds took) {
  if (paced) paced->since_steady += std::chrono::duration_cast<Paced::Steady::duration>(took);
}

std::chrono::nanoseconds background_idle() {
  if (!paced) return {};
  const std::chrono::nanoseconds used = paced->used(Paced::Steady::now());
  paced->start_step(paced->pacing.clock());
  paced->working = false;
  return used;
}

std::uint64_t background_turns() { return paced ? paced->taken : 0; }

void Marks::remove() {
  if (count_.fetch_sub(1) == 1 && waiting_.load() > 0) {
    // Under the mutex, so that a waiter between its look and its sleep
    // is not missed.
    std::lock_guard lock(mutex_);
    cleared_.notify_all();
  }
}

Marks::Waited Marks::wait_clear(std::chrono::nanoseconds limit) {
  using Steady = std::chrono::steady_clock;
  const auto start = Steady::now();
  bool clear;
  {
    std::unique_lock lock(mutex_);
    ++waiting_;
    clear = cleared_.wait_for(lock, limit, [&] { return count_.load() == 0; });
    --waiting_;
  }
  return {clear, Steady::now() - start};
}

}  // namespace qev::platform
