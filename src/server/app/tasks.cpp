/*
 * Runs the server's long-lived loops as coroutines. The accept loop asks the hub for a verdict on
 * each incoming attempt and turns an admitted one into a task spawned in the TaskSet. It also
 * feeds two process-wide counters, whose sum tells the memory returner when a wave of connections
 * is over. The tick task and the memory returner are both steps driven by every(), which keeps a
 * fixed schedule; the file sweeper has its own loop because its pause starts when a sweep ends.
 */
#include "server/app/tasks.hpp"

#include "base/log.hpp"
#include "db/files.hpp"
#include "platform/allocator.hpp"
#include "server/conn/serve.hpp"
#include "server/hub/admission.hpp"
#include "server/hub/casino_hooks.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/interval.hpp"

#include <atomic>
#include <exception>
#include <utility>

namespace qev::server {
namespace {

// Both counters only grow. Relaxed order is enough, since neither is used to publish other data
// between threads.
std::atomic<std::uint64_t> g_connections_started{0};
std::atomic<std::uint64_t> g_connections_ended{0};

}  // namespace

asio::awaitable<void> every(std::shared_ptr<Clock> clock, std::chrono::milliseconds period,
                            std::function<void()> step, std::stop_token stop) {
  // The first due time is now, so the first wait has nothing to wait for and the step runs at
  // once.
  Instant next = clock->now();
  for (;;) {
    auto wait = hub::wait_until(clock, next, stop);
    if (!co_await std::move(wait)) co_return;
    step();
    // Counts from the last due time, not from the clock. With a period of 200 ms, a step begun at
    // 0 that takes 500 ms is followed at once by those due at 200 and 400; the next one waits for
    // 600.
    next += period;
  }
}

namespace {

// Counts the connection task's end once its frame, and what it held, is
// gone.
asio::awaitable<void> counted(asio::awaitable<void> task) {
  struct Ended {
    // A destructor, so a task that ends by an exception is counted as well.
    ~Ended() { g_connections_ended.fetch_add(1, std::memory_order_relaxed); }
  } ended;
  co_await std::move(task);
}

}  // namespace

asio::awaitable<void> accept_loop(std::shared_ptr<hub::Hub> hub, quic::Endpoint endpoint, TaskSet tasks) {
  for (;;) {
    auto next = endpoint.accept();
    std::optional<quic::Incoming> incoming = co_await std::move(next);
    // No attempt means the endpoint has closed. This loop watches no stop token, so closing the
    // endpoint is what ends it.
    if (!incoming) co_return;
    hub::Admission admission =
        hub::admit(hub, incoming->remote_address().address(), incoming->remote_address_validated());
    switch (admission.verdict) {
      case hub::Verdict::admitted: {
        auto connection = incoming->accept();
        if (!connection) {
          if (connection.error().errc == quic::Errc::endpoint_closed) co_return;
          break;  // this attempt is lost; the slot gives its counts back
        }
        // Counted before the spawn, so the ended count cannot run ahead of the started one.
        g_connections_started.fetch_add(1, std::memory_order_relaxed);
        // Read before the call below: arguments are evaluated in no fixed order, and the
        // connection is moved from in one of them.
        const auto executor = connection->executor();
        tasks.spawn(executor, counted(conn::serve(hub, std::move(*connection), std::move(admission.slot))),
                    "a connection task");
        break;
      }
      case hub::Verdict::retry:
        // An address proven already cannot be asked to prove it again.
        if (!incoming->retry()) incoming->refuse();
        break;
      case hub::Verdict::refused:
        incoming->refuse();
        break;
    }
  }
}

void sweep_files(hub::Hub& hub) {
  const std::int64_t now = hub.clock->unix_ms();
  const std::vector<std::string> orphans = db::sweep_orphan_files(hub.db, kOrphanFileAgeMs, now);
  hub::delete_files(hub, orphans);
  const std::vector<std::string> expired = db::sweep_dm_files(hub.db, kDmFileAgeMs, now);
  if (!expired.empty())
    log::info("qev_server", "files: direct-message files expired", {{"parts", expired.size()}});
  hub::delete_files(hub, expired);
}

asio::awaitable<void> file_sweeper(std::shared_ptr<hub::Hub> hub, std::stop_token stop) {
  for (;;) {
    // The pause starts once the previous sweep is done, so slow sweeps never pile up, and the
    // first sweep comes one pause after the start.
    auto pause = hub::wait_until(hub->clock, hub->clock->now() + kSweepPause, stop);
    if (!co_await std::move(pause)) co_return;
    sweep_files(*hub);
  }
}

asio::awaitable<void> tick_task(std::shared_ptr<hub::Hub> hub, std::stop_token stop) {
  auto ticks = every(hub->clock, kTickPeriod, [hub] { hub::tick(*hub); }, std::move(stop));
  co_await std::move(ticks);
}

std::uint64_t connections_started() { return g_connections_started.load(std::memory_order_relaxed); }
std::uint64_t connections_ended() { return g_connections_ended.load(std::memory_order_relaxed); }

// Totals of 0, 3, 5, 5, 5 on successive checks answer false, false, false, true, false: a change
// arms it, the first quiet check fires it, and it stays silent until the next change.
bool WaveEnd::due(std::uint64_t connections) {
  if (connections != seen_) {
    seen_ = connections;
    pending_ = true;
    return false;
  }
  return std::exchange(pending_, false);
}

MemoryOps platform_memory() {
  return {.resident = &platform::resident_bytes,
          .allocated = &platform::allocated_bytes,
          .give_back = &platform::return_free_memory};
}

bool MemoryReturner::check(std::uint64_t connections) {
  // Asked first on every check, because it has to see each total. Its true answer is used up even
  // if a line below declines; the old marks then stay, so what was freed still counts towards the
  // next wave.
  if (!wave_.due(connections)) return false;
  if (!returnable_.enough(ops_.resident(), ops_.allocated())) return false;
  if (!ops_.give_back()) return false;
  returnable_.returned(ops_.resident(), ops_.allocated());
  return true;
}

asio::awaitable<void> memory_returner(std::shared_ptr<hub::Hub> hub, std::stop_token stop) {
  // The returner lives inside the step, which is mutable so that its marks last from one check to
  // the next. The sum moves even when one connection starts and another ends between two checks,
  // where a difference would look unchanged.
  auto checks = every(hub->clock, kMemoryCheck, [returner = MemoryReturner(platform_memory())]() mutable {
    // Arrivals count as well as departures: handshakes and logins free
    // what they used once they are done, and a wave of members who stay
    // would otherwise hold all of it for as long as they are connected.
    (void)returner.check(connections_started() + connections_ended());
  }, std::move(stop));
  co_await std::move(checks);
}

}  // namespace qev::server
