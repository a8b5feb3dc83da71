// Background work at a fixed period on the hub's clock: the first run at
// once (on the clock's runtime, never inside the call), then one every
// period. A run that comes late is not followed by runs to catch up: the
// missed ones are skipped and the next comes a full period after the late
// one. The work stops once the hub is gone.
//
// Thread safety: the runs of one task never overlap; each runs on a thread
// of the clock's runtime.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qev::hub {

class Hub;

void run_every(const std::shared_ptr<Hub>& hub, std::chrono::milliseconds period, std::function<void(Hub&)> work);

}  // namespace qev::hub
