#include "server/hub/interval.hpp"

#include "server/hub/hub.hpp"

namespace qev::hub {
namespace {

struct Task {
  std::weak_ptr<Hub> hub;
  std::chrono::milliseconds period;
  std::function<void(Hub&)> work;
};

// Waits on the clock until `due`, runs the work and schedules the next run.
void schedule(std::shared_ptr<const Task> task, Clock& clock, Instant due) {
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - clock.now());
  clock.after(std::max(wait, std::chrono::milliseconds(0)), [task, due] {
    const auto hub = task->hub.lock();
    if (!hub) return;
    task->work(*hub);
    Instant next = due + task->period;
    if (const Instant now = hub->clock->now(); next <= now) next = now + task->period;
    schedule(task, *hub->clock, next);
  });
}

}  // namespace

void run_every(const std::shared_ptr<Hub>& hub, std::chrono::milliseconds period, std::function<void(Hub&)> work) {
  auto task = std::make_shared<const Task>(Task{hub, period, std::move(work)});
  schedule(std::move(task), *hub->clock, hub->clock->now());
}

}  // namespace qev::hub
