// The order in which the server's locks are taken: a thread that holds some
// of them takes only locks further down this list. Two threads can then
// never each wait for a lock the other holds.
//
// The hub's state lock comes first and the database lock last of those
// under which another lock is taken; the locks under which none ever is
// follow it. In a debug build every Mutex checks its rank when it is taken
// (base/mutex.hpp).
#pragma once

#include <cstdint>
#include <string_view>

namespace qev {

enum class LockRank : std::uint8_t {
  // Serialises the member directory's refreshes; taken with no hub lock
  // held, before the database lock.
  member_refresh,
  // The hub's voice admission: a voice join holds it from reading the
  // server mute and deafen sets and the blocks until its presence is in;
  // their changes hold it too. Taken before the hub state lock and the
  // database lock.
  voice_admission,
  // The hub's main state: members online, sessions, voice, media routing.
  hub_state,
  // The hub's admission counters.
  gate,
  // The hub's storage quotas, held while the stored bytes are counted.
  uploads,
  // The hub's hourly intake windows; the submission window is held while
  // its author index is consulted.
  bug_window,
  submission_window,
  submission_index,
  ask_window,
  // The database connection.
  database,

  // Locks under which no other lock is ever taken, so that any of the
  // above may be held when they are.
  // The member directory's current snapshot.
  member_snapshot,
  // The hub's copy of the server view.
  server_view,
  // A media subscription's forwarder: packets in flight, round-trip
  // samples, the last report.
  media_in_flight,
  media_rtt,
  media_report,
  // A media subscription's queue of packets.
  media_queue,
  // A session's queue of outgoing frames.
  outbox,
  // A connection's file-stream permits.
  file_permits,
  // A connection's byte bucket for video streams.
  stream_bytes,
  // The casino's cache of staff certificates.
  staff_certificates,
  // The encodings of one poker message, made once per protocol level.
  poker_forms,
  // The tallies of failed writes (the database reports to it).
  write_alarm,
  // The home service's mailboxes, its HTTPS client and the server's
  // signing key.
  home_mailbox,
  home_client,
  signing_key,
  // The executor installed for requests.
  request_pool,
  // The waiters of an AsyncLock (the lock itself is held across waits and
  // is no Mutex).
  async_lock,
};

// The lock's name in messages ("hub state", "database").
std::string_view lock_name(LockRank rank);

}  // namespace qev
