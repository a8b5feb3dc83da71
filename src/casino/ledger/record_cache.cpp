/*
 * Keeps players' records in a map ordered by member id, with a counter that stamps each copy-out
 * and each store, so that the lowest stamps mark the records used longest ago.
 */
#include "casino/ledger/record_cache.hpp"

#include <algorithm>
#include <vector>

namespace qev::casino::ledger {

bool RecordCache::copy(std::string_view uid, HeldRecords& into) {
  auto it = records_.find(uid);
  if (it == records_.end()) return false;
  it->second.used = ++clock_;
  // The copy starts unmarked as changed. An entry already in `into` would stay as it is.
  into.emplace(it->first, HeldRecord{it->second.record, it->second.held});
  return true;
}

void RecordCache::stored(std::string_view uid, const stored::Record& record, std::uint64_t held) {
  auto it = records_.find(uid);
  if (it == records_.end()) it = records_.emplace(std::string(uid), HeldRecord{}).first;
  it->second.record = record;
  it->second.held = held;
  it->second.used = ++clock_;
}

void RecordCache::trim() {
  if (records_.size() <= capacity_) return;
  // With a capacity of 4,096 and 4,100 records, keep is 3,072 and the cut is index 1,028: the
  // 1,028 lowest stamps go. Dropping a quarter spares the next calls a trim.
  const std::size_t keep = capacity_ - capacity_ / 4;
  std::vector<std::uint64_t> stamps;
  stamps.reserve(records_.size());
  for (const auto& [uid, r] : records_) stamps.push_back(r.used);
  // The stamps are all different: those below the cut go.
  const auto cut = stamps.begin() + static_cast<std::ptrdiff_t>(stamps.size() - keep);
  std::nth_element(stamps.begin(), cut, stamps.end());
  const std::uint64_t oldest_kept = *cut;
  std::erase_if(records_, [&](const auto& entry) { return entry.second.used < oldest_kept; });
}

void RecordCache::forget(std::string_view uid) {
  if (auto it = records_.find(uid); it != records_.end()) records_.erase(it);
}

const HeldRecord* RecordCache::find(std::string_view uid) const {
  auto it = records_.find(uid);
  return it == records_.end() ? nullptr : &it->second;
}

}  // namespace qev::casino::ledger
