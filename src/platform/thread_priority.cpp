#include "platform/thread_priority.hpp"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#endif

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

std::chrono::nanoseconds thread_slice() { return {}; }

std::chrono::nanoseconds thread_cpu_time() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return {};
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::nanoseconds(static_cast<std::int64_t>((ticks(kernel) + ticks(user)) * 100));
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

namespace {

// The kernel's struct sched_attr as far as its first version, which every
// kernel that has the call accepts; glibc has no wrapper for it.
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t policy = 0;  // SCHED_OTHER
  std::uint64_t flags = 0;
  std::int32_t nice = 0;
  std::uint32_t priority = 0;
  std::uint64_t runtime = 0;  // a fair thread's slice; 0: the system's
  std::uint64_t deadline = 0;
  std::uint64_t period = 0;
};

// The call sets the nice value too: the thread's own is passed back.
bool set_slice(std::chrono::nanoseconds slice) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
  if (nice == -1 && errno != 0) return false;
  SchedAttr attr;
  attr.nice = nice;
  attr.runtime = static_cast<std::uint64_t>(slice.count());
  return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace

std::chrono::nanoseconds thread_slice() {
  SchedAttr attr;
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return {};
  return std::chrono::nanoseconds(attr.runtime);
}

#else

bool lower_thread_priority() { return false; }

std::chrono::nanoseconds thread_slice() { return {}; }

std::chrono::nanoseconds thread_cpu_time() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

#endif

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
  std::unique_ptr<Turns> turns;
  std::chrono::nanoseconds since;  // the thread's processor time at its last turn
  std::uint64_t taken = 0;
  std::uint64_t yielded = 0;
  // A wait for member-facing work ran out: the rest of this step is owed
  // to the thread.
  bool owed = false;
};

// A plain pointer, ended by end_background_thread: a thread_local with a
// destructor would end it at the thread's exit, but MinGW runs those where
// joining a thread fails (Windows' loader lock) and ends the process.
thread_local Paced* paced = nullptr;

// The member-facing work under way, and the background threads waiting
// for it to end. Both are sequentially consistent: an end that reads no
// waiter and a waiter that reads work under way cannot both happen.
struct Foregrounds {
  std::atomic<int> marked{0};
  std::atomic<int> waiting{0};
  std::mutex mutex;
  std::condition_variable ended;
};

// Never destroyed: work left to the end of the process may end after
// static destruction.
Foregrounds& foregrounds() {
  static auto* const f = new Foregrounds();
  return *f;
}

// Waits until no member-facing work is under way, at most kForegroundWait;
// false when the wait ran out.
bool stand_aside() {
  Foregrounds& f = foregrounds();
  std::unique_lock lock(f.mutex);
  ++f.waiting;
  const bool quiet = f.ended.wait_for(lock, kForegroundWait, [&] { return f.marked.load() == 0; });
  --f.waiting;
  return quiet;
}

}  // namespace

Foreground::Foreground() : marks_(paced == nullptr) {
  if (marks_) ++foregrounds().marked;
}

Foreground::~Foreground() {
  if (!marks_) return;
  Foregrounds& f = foregrounds();
  if (--f.marked == 0 && f.waiting.load() > 0) {
    // Under the mutex, so that a waiter between its look and its sleep
    // is not missed.
    std::lock_guard lock(f.mutex);
    f.ended.notify_all();
  }
}

bool foreground_active() { return foregrounds().marked.load() > 0; }

bool make_background_thread() {
  if (paced) return true;
  auto turns = Turns::start();
  if (!turns) return false;
  // After the thread of lowered priority started, which keeps the
  // system's slice. Refused (a kernel without slices of a thread's own),
  // the steps are preempted as before.
#if defined(__linux__)
  (void)set_slice(kBackgroundSlice);
#endif
  paced = new Paced{std::move(turns), thread_cpu_time()};
  return true;
}

void end_background_thread() {
#if defined(__linux__)
  if (paced) (void)set_slice({});
#endif
  delete std::exchange(paced, nullptr);
}

void background_pause() {
  if (!paced) return;
  if (!paced->owed && foregrounds().marked.load(std::memory_order_relaxed) > 0) {
    ++paced->yielded;
    paced->owed = !stand_aside();
  }
  if (thread_cpu_time() - paced->since < kBackgroundStep) return;
  paced->turns->take();
  ++paced->taken;
  paced->owed = false;
  // From the end of the turn: the wait itself is not a step.
  paced->since = thread_cpu_time();
}

std::uint64_t background_turns() { return paced ? paced->taken : 0; }

std::uint64_t background_yields() { return paced ? paced->yielded : 0; }

}  // namespace qev::platform
