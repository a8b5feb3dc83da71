#include "server/app/tasks.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "base/log.hpp"
#include "db/files.hpp"
#include "platform/allocator.hpp"
#include "server/conn/serve.hpp"
#include "server/hub/admission.hpp"
#include "server/hub/casino_hooks.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"

#include <atomic>
#include <exception>
#include <utility>

namespace qev::server {
namespace {

std::atomic<std::uint64_t> g_connections_started{0};
std::atomic<std::uint64_t> g_connections_ended{0};

}  // namespace

asio::awaitable<void> wait_until(std::shared_ptr<Clock> clock, Instant when) {
  const auto delay = when - clock->now();
  if (delay <= Instant::duration::zero()) co_return;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
  auto wait = asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [clock, ms](auto handler) {
        // The clock keeps its work in a std::function, which must be
        // copyable; the handler is not.
        auto held = std::make_shared<decltype(handler)>(std::move(handler));
        clock->after(ms, [held] {
          auto executor = asio::get_associated_executor(*held);
          asio::post(executor, std::move(*held));
        });
      },
      asio::use_awaitable);
  co_await std::move(wait);
}

asio::awaitable<void> every(std::shared_ptr<Clock> clock, std::chrono::milliseconds period,
                            std::function<void()> step) {
  Instant next = clock->now();
  for (;;) {
    auto wait = wait_until(clock, next);
    co_await std::move(wait);
    step();
    next += period;
  }
}

asio::awaitable<void> accept_loop(std::shared_ptr<hub::Hub> hub, quic::Endpoint endpoint) {
  for (;;) {
    auto next = endpoint.accept();
    std::optional<quic::Incoming> incoming = co_await std::move(next);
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
        g_connections_started.fetch_add(1, std::memory_order_relaxed);
        const auto executor = connection->executor();
        asio::co_spawn(executor, conn::serve(hub, std::move(*connection), std::move(admission.slot)),
                       [](std::exception_ptr) { g_connections_ended.fetch_add(1, std::memory_order_relaxed); });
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

asio::awaitable<void> file_sweeper(std::shared_ptr<hub::Hub> hub) {
  for (;;) {
    auto pause = wait_until(hub->clock, hub->clock->now() + kSweepPause);
    co_await std::move(pause);
    sweep_files(*hub);
  }
}

asio::awaitable<void> tick_task(std::shared_ptr<hub::Hub> hub) {
  auto ticks = every(hub->clock, kTickPeriod, [hub] { hub::tick(*hub); });
  co_await std::move(ticks);
}

std::uint64_t connections_started() { return g_connections_started.load(std::memory_order_relaxed); }
std::uint64_t connections_ended() { return g_connections_ended.load(std::memory_order_relaxed); }

bool WaveEnd::due(std::uint64_t connections) {
  if (connections != seen_) {
    seen_ = connections;
    pending_ = true;
    return false;
  }
  return std::exchange(pending_, false);
}

asio::awaitable<void> memory_returner(std::shared_ptr<hub::Hub> hub) {
  auto checks = every(hub->clock, kMemoryCheck, [wave = WaveEnd{}, grown = Grown{}]() mutable {
    // Arrivals count as well as departures: handshakes and logins free
    // what they used once they are done, and a wave of members who stay
    // would otherwise hold all of it for as long as they are connected.
    if (!wave.due(connections_started() + connections_ended())) return;
    if (!grown.enough(platform::resident_bytes())) return;
    if (platform::return_free_memory()) grown.returned(platform::resident_bytes());
  });
  co_await std::move(checks);
}

}  // namespace qev::server
