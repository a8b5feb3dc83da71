/*
 * Keeps moments in queues, one per key and one overall, appended by record and trimmed from the
 * front by drop_expired. The plain counts are queue sizes, so they are right only after that trim;
 * the live counts test each moment and change nothing.
 */
#include "server/hub/intake.hpp"

#include <algorithm>

namespace qev::hub {
namespace {

// A moment exactly 3600 seconds old is already expired; one of 3599 still counts.
bool expired(Instant moment, Instant now) { return now - moment >= kIntakeHour; }

// Moments are recorded in the order they happen, so the expired ones lead.
void drop_front(std::deque<Instant>& moments, Instant now) {
  while (!moments.empty() && expired(moments.front(), now)) moments.pop_front();
}

std::size_t live(const std::deque<Instant>& moments, Instant now) {
  return static_cast<std::size_t>(
      std::count_if(moments.begin(), moments.end(), [&](Instant m) { return !expired(m, now); }));
}

}  // namespace

void IntakeWindow::drop_expired(Instant now) {
  drop_front(overall_, now);
  for (auto it = by_key_.begin(); it != by_key_.end();) {
    drop_front(it->second, now);
    // erase returns the next entry, so the walk goes on safely while emptied keys leave the map.
    it = it->second.empty() ? by_key_.erase(it) : std::next(it);
  }
}

std::size_t IntakeWindow::count(const std::string& key) const {
  const auto it = by_key_.find(key);
  return it == by_key_.end() ? 0 : it->second.size();
}

std::size_t IntakeWindow::count_live(const std::string& key, Instant now) const {
  const auto it = by_key_.find(key);
  return it == by_key_.end() ? 0 : live(it->second, now);
}

std::size_t IntakeWindow::count_all_live(Instant now) const { return live(overall_, now); }

void IntakeWindow::record(const std::string& key, Instant now, bool overall) {
  // Creates the key's queue on first use. Moments must arrive in time order, because trimming
  // stops at the first live one.
  by_key_[key].push_back(now);
  if (overall) overall_.push_back(now);
}

}  // namespace qev::hub
