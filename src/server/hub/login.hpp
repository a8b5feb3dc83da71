// Logging in and out: log_in registers a connection as a Session and
// answers the login with `ready`, everything a client needs to draw the
// community; session_ended takes the session out again; remove_member tells
// a kicked or banned member's sessions and everyone else, and closes the
// member's connections shortly after.
//
// A member is never shown online without having had `ready`: when `ready`
// cannot be queued, the login is refused and the session not registered.
//
// Nothing a removed member asked for lands after her removal, however long
// it runs: remove_member marks her sessions at once, and stores and tells
// the removal only once every act under way in them has ended
// (standing.hpp). No thread waits for that meanwhile. Since the removal may
// land long after it was asked, what the remover was allowed is checked
// again where it is stored.
//
// Thread safety: log_in holds the hub state lock twice, for memory work
// only: once to register the session and take who is online and in voice at
// that moment (what `ready` reports), once to queue `ready` and tell the
// others. The database reads and the encoding happen between the two, while
// the session's outbox keeps whatever comes meanwhile behind `ready`.
// session_ended calls into the casino only after releasing it.
// remove_member marks under the hub state lock and returns; the removal's
// store and notices run later on the executor it was given, the notices
// holding the hub's voice admission around their hold of the state, so that
// a voice join in flight is either in voice before them (and taken out) or
// finds the session marked.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/members.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/outbox.hpp"
#include "server/hub/standing.hpp"
#include "server/hub/state.hpp"

namespace qev::hub {

class Hub;

// A member may have this many sessions at once.
inline constexpr std::size_t kMaxSessionsPerMember = 6;
// `ready` is shortened, where it can be, to at most this many bytes with its
// length prefix.
inline constexpr std::size_t kReadyTarget = 1'048'576;
// How long a removed member's connections stay open to take `kicked`.
inline constexpr std::chrono::milliseconds kRemovedCloseDelay{400};
inline constexpr std::uint64_t kRemovedCode = 4;
inline constexpr std::string_view kRemovedReason = "removed";

// The 54 feature names every client receives in `ready`, in order.
extern const std::array<std::string_view, 54> kFeatures;

// One login, as the connection layer hands it over.
struct Login {
  SessionId session{};  // from Hub::take_session_id
  std::string user_id;
  std::shared_ptr<Link> conn;
  Outbox outbox;          // a copy; the Session keeps it
  VoiceCell relay_voice;  // holding 0
  std::uint64_t request_id = 0;  // the login request's id: the "re" of `ready`
  bool cap_groups = false;
  bool cap_video_feedback = false;
  bool cap_move = false;
  std::uint8_t level = kLowestLevel;  // 11 to 15
};

// Registers the session and queues `ready` to its outbox; when this is the
// member's first session, or all its other sessions were idle, every other
// session gets `member_upserted`. Refusals:
//   banned        "You are not a member of this server." (no row, or banned)
//   rate_limited  "You're connected from too many places at once."
//   internal      the member's row could not be read, or `ready` could not be
//                 queued ("That reply was too big to send." when it stays
//                 above the largest frame)
[[nodiscard]] Status log_in(Hub& hub, Login login);

// The refusal of someone who is not a member: a login without a row or
// banned, and every request of a session whose member was removed:
// banned "You are not a member of this server.".
Error not_a_member();

// Takes the session out: out of voice, out of the sessions, and tells
// everyone when the member went offline or its idle or do-not-disturb state
// changed; after the last session, the casino hears that the member is gone.
// An unknown id does nothing.
void session_ended(Hub& hub, SessionId session);

// One kick or ban, as its handler hands it over.
struct Removal {
  std::string user;    // the member removed
  std::string reason;  // the notice her sessions get in `kicked`
  // The remover's session: the store and the notices run in a fresh act of
  // it, so that a remover removed meanwhile removes no one. The session may
  // have ended by then: its standing is not marked by that, and the removal
  // lands.
  std::shared_ptr<Standing> remover;
  // Stores the removal (db::remove_member), making there, in its
  // transaction, the checks that guard it (what the request was allowed
  // may have changed while the removal waited); runs in that act. Gives
  // Removed::already_banned when it found nothing to do (a kick of a member
  // banned meanwhile), a refusal or a failure as an error.
  std::function<Result<db::Removed>()> store;
  // Runs work elsewhere, never inside the call: the store and the notices
  // go there, off the thread that ended the member's last act, which may
  // hold locks of its own.
  std::function<void(std::function<void()>)> post;
  // Told the outcome once, on the posted work: Removed::stored once
  // everyone is told; Removed::already_banned when nothing was stored or
  // told; not_a_member() when the remover was removed meanwhile; the
  // store's error (its refusal or its failure); "the removal was called
  // off" (internal) when the posted work was dropped unrun, as when the
  // runtime stops.
  std::function<void(Result<db::Removed>)> done;
};

// Removes a kicked or banned member. At once: marks every session of the
// member removed, so that every act of theirs from here on is refused
// (standing.hpp), and keeps new ones from registering; then returns. Once
// the acts under way at the mark have ended, however long they run, on
// `post`: stores the removal with `store`, takes the member out of voice
// and out of every voice channel's audience (not a call's), sends each of
// its sessions `kicked` {reason}, every session (theirs too) `member_removed`,
// closes the member's connections kRemovedCloseDelay later with
// kRemovedCode "removed", and only then tells `done`, so that the remover
// is answered once everyone has been told. The sessions stay registered
// until their connections end and do nothing more: no act, no voice join,
// no voice event, and only the answers to their own requests. A removal
// still waiting kRemovalWait after its mark is logged once, and waits on.
// A removal that does not land (its store refuses, fails or finds her
// banned already, or its remover was removed) takes back its own marks
// only and tells no one: what another removal marked, told or sealed
// stays so.
// REQUIRES: every part of `removal` is set.
void remove_member(std::shared_ptr<Hub> hub, Removal removal);

// How long a removal waits for the acts that are under way when it marks
// the member's sessions before it is logged.
inline constexpr std::chrono::milliseconds kRemovalWait{5'000};

// The session's standing; for an unknown session a fresh one, not removed.
// Takes the hub state lock: the connection asks once, at login.
std::shared_ptr<Standing> standing_of(Hub& hub, SessionId session);

// Closes `conn` with kRemovedCode "removed" after kRemovedCloseDelay.
void close_removed(Hub& hub, std::shared_ptr<Link> conn);

}  // namespace qev::hub
