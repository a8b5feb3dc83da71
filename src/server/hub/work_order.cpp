#include "server/hub/work_order.hpp"

#include <asio/io_context.hpp>

#include <algorithm>
#include <memory>

#include "platform/thread_priority.hpp"
#include "quic/post_batch.hpp"

namespace qev::hub {
namespace {

// Never destroyed: a mark may end after static destruction, when the last
// I/O thread's hand-offs are dropped.
platform::Marks& member_facing_marks() {
  static auto* const marks = new platform::Marks();
  return *marks;
}

// The calling background thread's allowance and account. Plain values, so
// that the thread_local needs no destructor.
struct BackgroundPace {
  std::chrono::nanoseconds allowance{};
  BackgroundAccount account;
};
thread_local BackgroundPace background_pace;

// The calling background thread's work, `used` of it, earns its allowance.
void earn(std::chrono::nanoseconds used) {
  if (used <= std::chrono::nanoseconds::zero()) return;
  BackgroundPace& b = background_pace;
  b.account.worked += used;
  b.allowance = std::min<std::chrono::nanoseconds>(b.allowance + used / kAsidePerWork, kLongestAside);
}

}  // namespace

MemberFacing::MemberFacing() { member_facing_marks().add(); }
MemberFacing::~MemberFacing() { member_facing_marks().remove(); }

bool member_facing_under_way() { return member_facing_marks().any(); }

void frame_queued() {
  if (quic::PostBatch::count_one() != kLargeFanOut || platform::is_background_thread()) return;
  quic::keep_until_run(std::make_shared<MemberFacing>());
}

bool begin_member_facing_thread() { return platform::set_thread_slice(kMemberFacingSlice); }

bool begin_background_work(platform::CpuClock clock) {
  if (!platform::make_background_thread({.step = kStep, .clock = clock})) return false;
  background_pace = BackgroundPace{.allowance = kLongestAside, .account = {}};
  return true;
}

void end_background_work() { platform::end_background_thread(); }

void idle_background_work() { earn(platform::background_idle()); }

void run_background_work(asio::io_context& context) {
  // Each handler runs in a batch of hand-offs, which each pause hands over
  // too: see pause_background_work.
  const auto batched = [](auto run) {
    quic::PostBatch batch;
    return run();
  };
  for (;;) {
    while (batched([&] { return context.poll_one(); }) > 0) {
    }
    if (context.stopped()) return;
    idle_background_work();
    if (batched([&] { return context.run_one(); }) == 0) return;
  }
}

void pause_background_work() {
  // What the operation before queued for the I/O threads (the round's news
  // to its player and its reply, the writers they woke) goes now, one post
  // per I/O thread, before any wait: one wake-up of the player's I/O
  // thread, and one write, rather than one for each. A handler that runs
  // several operations (a strand's) hands each one's over at the next one's
  // pause, and the last one's at its own end (run_background_work).
  quic::PostBatch::hand_over();
  if (!platform::is_background_thread()) return;
  BackgroundPace& b = background_pace;
  platform::Marks& marks = member_facing_marks();
  if (b.allowance > std::chrono::nanoseconds::zero() && marks.any()) {
    // Charged what it took, past its limit too (a timer's rounding): the
    // allowance may go below zero, and is then earned back first.
    const auto waited = marks.wait_clear(std::min<std::chrono::nanoseconds>(b.allowance, kLongestAside));
    ++b.account.asides;
    b.account.waited += waited.took;
    b.account.longest = std::max(b.account.longest, waited.took);
    b.allowance -= waited.took;
    platform::background_stood_aside(waited.took);
  }
  earn(platform::background_pause());
}

bool background_pause_due() {
  if (!platform::is_background_thread()) return false;
  if (background_pace.allowance > std::chrono::nanoseconds::zero() && member_facing_marks().any()) return true;
  return platform::background_turn_due();
}

BackgroundAccount background_account() { return background_pace.account; }

}  // namespace qev::hub
