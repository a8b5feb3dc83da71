/*
 * Gives each lock rank a readable name and keeps, for each thread, the list of ranks it holds,
 * which the order checks compare against. A checked mutex calls taking() before it blocks and
 * released() after it has unlocked, so a wrong order ends the process before the thread can get
 * stuck waiting. A rank is accepted only when it is above all those held, so the list stays in
 * ascending order. Being thread-local, it needs no lock of its own.
 */
#include "base/mutex.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace qev {

// The switch has no default, so a compiler that checks enum switches can point out a rank without
// a name; the text after it serves values outside the cases.
std::string_view lock_name(LockRank rank) {
  switch (rank) {
    case LockRank::voice_admission: return "voice admission";
    case LockRank::member_refresh: return "member directory refresh";
    case LockRank::member_facts: return "member facts";
    case LockRank::uploads: return "upload quotas";
    case LockRank::database: return "database";
    case LockRank::hub_state: return "hub state";
    case LockRank::gate: return "admission gate";
    case LockRank::bug_window: return "bug report window";
    case LockRank::submission_window: return "submission window";
    case LockRank::submission_index: return "submission author index";
    case LockRank::ask_window: return "submission ask window";
    case LockRank::member_snapshot: return "member directory snapshot";
    case LockRank::member_facts_cells: return "member facts cells";
    case LockRank::server_view: return "server view";
    case LockRank::media_in_flight: return "media packets in flight";
    case LockRank::media_rtt: return "media round-trip samples";
    case LockRank::media_report: return "media report";
    case LockRank::media_queue: return "media queue";
    case LockRank::outbox: return "outbox";
    case LockRank::file_permits: return "file stream permits";
    case LockRank::stream_bytes: return "video stream bytes";
    case LockRank::staff_certificates: return "staff certificates";
    case LockRank::poker_forms: return "poker message forms";
    case LockRank::write_alarm: return "write alarm";
    case LockRank::home_mailbox: return "home service mailbox";
    case LockRank::home_client: return "home service client";
    case LockRank::signing_key: return "signing key";
    case LockRank::request_pool: return "request pool";
    case LockRank::async_lock: return "async lock";
    case LockRank::member_facts_cell: return "member facts cell";
  }
  return "unknown lock";
}

namespace lock_order {
namespace {

// The ranks the thread holds, in the order taken. Deeper nesting than this
// is itself a sign of a fault.
struct Held {
  std::array<LockRank, 16> ranks{};
  std::size_t count = 0;
};

thread_local Held t_held;

[[noreturn]] void fail(const char* what, LockRank rank, const LockRank* other) {
  if (other) {
    // The names are views, so each is printed with an explicit length instead of relying on a
    // terminating zero.
    const std::string_view a = lock_name(rank);
    const std::string_view b = lock_name(*other);
    std::fprintf(stderr, "lock order: %s the %.*s lock while holding the %.*s lock\n", what,
                 static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  } else {
    const std::string_view a = lock_name(rank);
    std::fprintf(stderr, "lock order: %s the %.*s lock\n", what, static_cast<int>(a.size()), a.data());
  }
  std::fflush(stderr);
  std::abort();
}

}  // namespace

void taking(LockRank rank) {
  Held& held = t_held;
  // An equal rank fails too, which also catches a thread taking the same mutex twice: holding
  // ranks 2 and 5, it may take 6 but neither 5 nor 3.
  for (std::size_t i = 0; i < held.count; ++i)
    if (held.ranks[i] >= rank) fail("taking", rank, &held.ranks[i]);
  if (held.count == held.ranks.size()) fail("too many locks held to take", rank, nullptr);
  held.ranks[held.count++] = rank;
}

void using_held(LockRank rank) {
  const Held& held = t_held;
  // Equal is allowed here, since the lock being used is itself in the list.
  for (std::size_t i = 0; i < held.count; ++i)
    if (held.ranks[i] > rank) fail("using", rank, &held.ranks[i]);
}

void released(LockRank rank) {
  Held& held = t_held;
  // Locks may be given back in any order: with 2, 5 and 9 held, giving back 5 moves 9 into its
  // slot and leaves 2 and 9.
  for (std::size_t i = held.count; i-- > 0;) {
    if (held.ranks[i] != rank) continue;
    for (std::size_t j = i + 1; j < held.count; ++j) held.ranks[j - 1] = held.ranks[j];
    --held.count;
    return;
  }
  fail("giving back, on a thread that does not hold it,", rank, nullptr);
}

}  // namespace lock_order
}  // namespace qev
