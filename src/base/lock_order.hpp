// The order in which the server's locks are taken: a thread that holds some
// of them takes only locks further down this list. Two threads can then
// never each wait for a lock the other holds. This list is the order; the
// comments elsewhere (server/hub/hub.hpp) only point here.
//
// The hub's rule is part of it: the database lock comes before the hub
// state lock. A hub operation reads the database first, into plain values,
// and takes its state for memory work only; a database call made while the
// state is held would take the database lock out of order, or use under
// the state a connection locked before it. The locks after the hub state's
// never have a database call beneath them either, and the last group has no
// lock at all beneath it.
//
// In a checked build (the test build, or any without NDEBUG) every Mutex
// checks its rank when it is taken, and a held Mutex can be checked again
// when what it guards is used (BasicMutex::check_use): the database's
// connection does so at each prepare, step and run of a statement, each
// batch and each taking of its raw handle, so a connection locked before
// the hub state and used in those ways under it aborts too
// (base/mutex.hpp). Not checked: a raw handle taken before and used under
// a later lock, and a call made on another thread that the holder of a
// lock waits for (a wait is no lock).
#pragma once

#include <cstdint>
#include <string_view>

namespace qev {

enum class LockRank : std::uint8_t {
  // The hub's voice admission: a voice join holds it from reading what
  // admits it until its presence is in; every change of what it reads
  // holds it too (server/hub/voice_admission.hpp). Those reads are
  // database calls, a change may refresh the member directory, and the
  // join ends under the hub state lock.
  voice_admission,
  // Serialises the member directory's refreshes, each a read of the
  // database (server/hub/members.hpp).
  member_refresh,
  // Serialises the refreshes of the member facts the hub keeps for the
  // casino, each a read of the database and its publication
  // (server/hub/facts.hpp).
  member_facts,
  // The hub's storage quotas, held while the stored bytes are counted.
  uploads,
  // The database connection: one db:: operation holds it, the casino holds
  // it from BEGIN to COMMIT of the transaction its queued operations share
  // (its sends wait for the commit: casino/ledger/group.hpp).
  database,
  // The hub's main state: members online, sessions, voice, media routing.
  hub_state,
  // The hub's admission counters.
  gate,
  // The hub's hourly intake windows; the submission window is held while
  // its author index is consulted.
  bug_window,
  submission_window,
  submission_index,
  ask_window,

  // Locks under which no other lock is ever taken, so that any of the
  // above may be held when they are.
  // The member directory's current snapshot.
  member_snapshot,
  // Which members the hub keeps facts of, looked up by the casino's thread
  // while its operations hold the database (server/hub/facts.hpp).
  member_facts_cells,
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
  // One member's facts as last published, read by every `poker` request
  // and by the casino's thread, which may hold any lock above: the last.
  member_facts_cell,
};

// The lock's name in messages ("hub state", "database").
std::string_view lock_name(LockRank rank);

}  // namespace qev
