// The bug and idea inbox. Anyone who can reach the server, member or not,
// may send one report on a connection that never logs in. The hub decides
// whether the community takes reports at all, limits them per network and
// in all per hour, keeps the inbox from overflowing, cleans and cuts the
// texts, folds an idea into a similar open one, stores the rest and shows
// the owners the new count.
//
// Thread safety: the window lock is held only while the window is checked
// and charged, never during database work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <asio/ip/address.hpp>

#include "base/result.hpp"
#include "proto/records/inbox.hpp"

namespace qev::hub {

class Hub;

// Limits.
inline constexpr std::size_t kReportsPerNetwork = 5;   // per hour
inline constexpr std::size_t kReportsInAll = 60;       // per hour
inline constexpr std::uint64_t kMaxNewReports = 2000;  // new entries in the inbox
inline constexpr std::size_t kMaxTitle = 150, kMaxBody = 8000, kMaxLog = 48000, kMaxReportAppVersion = 40,
                             kMaxOs = 80;  // bytes, after cleaning
inline constexpr std::size_t kMaxFoldedBody = 32000;  // bytes of an idea's body after folding

// The key of a sender's network in the inbox windows: its IPv4 address
// (also when written as IPv4-mapped IPv6), or the first 64 bits of its IPv6
// address.
std::string intake_key(const asio::ip::address& ip);

// Takes a report from `ip`: nothing when it was stored, the title of the
// idea it was folded into. Refusals (texts for the sender):
//   "This server doesn't collect bug reports."
//   "Lots of reports just now. Please try again in a while."
//   "The bug inbox is full right now."
//   "The report is empty."
//   the database's error with its causes
// Once past the hourly limits a report counts against them, even when it
// is refused later.
[[nodiscard]] Result<std::optional<std::string>, std::string> report_bug(Hub& hub, const asio::ip::address& ip,
                                                                       records::BugReport report);

}  // namespace qev::hub
