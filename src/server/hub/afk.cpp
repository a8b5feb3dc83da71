/*
 * Walks the voice participants under the state lock and queues one shared move_to frame to each
 * whose session has been idle for the limit.
 */
#include "server/hub/afk.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/interval.hpp"
#include "server/hub/send.hpp"
#include "server/hub/views.hpp"

namespace qev::hub {

// Widened to a signed type so that fewer than 5 minutes can't wrap: 15 gives 600 seconds, while 3
// gives -2 and so the floor of 60 seconds.
std::chrono::seconds afk_idle_limit(std::uint32_t minutes) {
  const std::int64_t wait = std::max<std::int64_t>(static_cast<std::int64_t>(minutes) - 5, 1);
  return std::chrono::seconds(60 * wait);
}

void afk_sweep(Hub& hub) {
  const auto setting = afk_setting(hub);
  if (!setting) return;
  const std::chrono::seconds limit = afk_idle_limit(setting->minutes);
  const Instant now = hub.clock->now();
  // Declared before the lock, so it is destroyed after the lock has been released.
  quic::PostBatch batch;
  StateLock state(hub.state);
  Frame move;  // encoded once, for the first member who is asked
  for (const auto& [number, p] : state->participants) {
    if (p.is_call || p.channel_id == setting->channel_id) continue;
    const auto s = state->sessions.find(p.hub_session);
    if (s == state->sessions.end() || !s->second.cap_move || !s->second.idle_since) continue;
    // Rounds down to whole seconds: with a limit of 600, 599.9 seconds is still too short.
    if (std::chrono::floor<std::chrono::seconds>(now - *s->second.idle_since) < limit) continue;
    if (!move) move = encode_event(events::MoveTo{setting->channel_id, ""});
    send_frame(p.outbox, move);
    log::info("qev_server::hub", "moved someone idle to the AFK channel", {{"channel_id", p.channel_id}});
  }
}

asio::awaitable<void> afk_sweeper(std::weak_ptr<Hub> hub, std::stop_token stop) {
  auto sweeps = run_every(std::move(hub), kAfkPeriod, afk_sweep, std::move(stop));
  co_await std::move(sweeps);
}

}  // namespace qev::hub
