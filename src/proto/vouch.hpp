// The check of a vouch a member sends: one member's signed word for another.
// Pure; safe on any thread.
#pragma once

#include "proto/records/inbox.hpp"

namespace qev::control {

// False when `v.by` equals `v.for_` (no one vouches for itself); otherwise
// whether `v.sig` is `v.by`'s signature over the vouch layout.
[[nodiscard]] bool verify_pair_signature(const records::Vouch& v);

}  // namespace qev::control
