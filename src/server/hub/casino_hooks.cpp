/*
 * Hands member departures and ticks to the casino service as queued work, or does nothing while
 * there is no service.
 */
#include "server/hub/casino_hooks.hpp"

#include <string>

#include "casino/ops/departure.hpp"
#include "casino/ops/tick.hpp"
#include "casino/service.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {

void member_gone(Hub& hub, std::string_view user) {
  if (auto* service = casino(hub)) {
    // Copies the id into the task, because the caller's view may be gone when it runs.
    service->post([uid = std::string(user)](casino::Casino& c) { casino::member_gone(c, uid); });
  }
}

void tick(Hub& hub) {
  if (auto* service = casino(hub)) service->post_tick([](casino::Casino& c) { casino::tick(c); });
}

}  // namespace qev::hub
