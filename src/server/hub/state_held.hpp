// The capability "the hub state lock is held", for clang's thread-safety
// analysis: a StateLock holds it (state_lock.hpp), every function that
// takes the HubState requires it, and the hub's database excludes it.
#pragma once

#include "base/thread_annotations.hpp"

namespace qev::hub {

// Has no state of its own: it names "this task holds the hub state lock"
// for the analysis. There is one hub state per hub, and no task holds two.
class QEV_CAPABILITY("hub state") HubStateCapability {};
inline HubStateCapability hub_state_held;

}  // namespace qev::hub
