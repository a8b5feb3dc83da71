// The upload quotas' bookkeeping behind the hub's `uploads` lock: per key
// (a member id for ordinary uploads, "dm:" and the member id for
// direct-message files) the bytes of uploads still running and the uploads
// of the last hour.
//
// Thread safety: guarded by the uploads lock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/clock.hpp"

namespace qev::hub {

struct UploadTally {
  std::uint64_t pending = 0;  // bytes reserved by running uploads
  // Finished uploads (when, bytes), oldest first; pruned at the key's next
  // reservation once an hour old.
  std::deque<std::pair<Instant, std::uint64_t>> recent;
};

// An entry is made by its key's first reservation and never removed.
using UploadTallies = std::unordered_map<std::string, UploadTally>;

}  // namespace qev::hub
