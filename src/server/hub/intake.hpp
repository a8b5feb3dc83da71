// IntakeWindow: the hourly limiter of the inboxes. Per key (a sender's
// network, or an author id) it keeps the moments at which an attempt was
// recorded, and, for an inbox with an overall limit, the moments of every
// attempt. A moment counts for kIntakeHour; every check first drops what is
// older and the keys left without moments, so the window holds only what
// the last hour saw.
//
// Thread safety: each window lives behind its own lock in the Hub.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/clock.hpp"

namespace qev::hub {

inline constexpr std::chrono::seconds kIntakeHour{3600};

class IntakeWindow {
 public:
  // Drops the moments at least kIntakeHour old, and the keys left empty.
  void drop_expired(Instant now);

  // The moments of `key` and in all. Call drop_expired first.
  std::size_t count(const std::string& key) const;
  std::size_t count_all() const { return overall_.size(); }

  // The moments of `key` and in all younger than kIntakeHour, leaving the
  // window as it is.
  std::size_t count_live(const std::string& key, Instant now) const;
  std::size_t count_all_live(Instant now) const;

  // Records an attempt of `key` at `now`, in all too when `overall`.
  void record(const std::string& key, Instant now, bool overall);

 private:
  std::unordered_map<std::string, std::deque<Instant>> by_key_;
  std::deque<Instant> overall_;
};

}  // namespace qev::hub
