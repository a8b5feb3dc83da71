/*
 * Queues events to one member, a list of members or every session, filtered by level or
 * capability. Functions that take a Hub encode first and then lock the state themselves; those
 * that take a HubState run inside the caller's hold. An ordinary event is encoded once and the
 * same frame goes to each admitted session. Poker events differ by client level, so they are built
 * per level between two holds of the lock.
 */
#include "server/hub/send.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "proto/server_frame.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {
namespace {

// Queues `frame` to every session that `admit` lets through.
template <class Admit>
void send_where(HubState& state, const Frame& frame, Admit&& admit) {
  // Serves the callers that arrive with the lock already held; fan_out has an outer batch of its
  // own.
  quic::PostBatch batch;
  for (const auto& [id, session] : state.sessions) {
    if (admit(id, session)) send_frame(session.outbox, frame);
  }
}

// Queues `frame` to the member's sessions that `admit` lets through.
template <class Admit>
void send_to_member_where(const HubState& state, std::string_view user, const Frame& frame, Admit&& admit) {
  for (SessionId id : state.sessions.of(user)) {
    // Relies on `of` naming only sessions that are still registered.
    const Session& s = state.sessions.at(id);
    if (admit(id, s)) send_frame(s.outbox, frame);
  }
}

template <class Admit>
void fan_out(Hub& hub, const events::Event& event, Admit&& admit) {
  const Frame frame = encode_event(event);
  // Declared before the lock, so it is destroyed after the lock is released. Swapping the two
  // lines would end the batch inside the hold.
  quic::PostBatch batch;
  StateLock state(hub.state);
  send_where(*state, frame, admit);
}

template <class Admit>
void to_member(Hub& hub, std::string_view user, const events::Event& event, Admit&& admit) {
  const Frame frame = encode_event(event);
  quic::PostBatch batch;
  StateLock state(hub.state);
  send_to_member_where(*state, user, frame, admit);
}

// The listed members, each once.
std::vector<std::string_view> distinct(std::span<const std::string> users) {
  // The views point into the caller's strings, which must outlive the result. Sorting brings equal
  // names together for unique: b, a, b becomes a, b, b and then a, b.
  std::vector<std::string_view> out(users.begin(), users.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// One frame per client level: empty for a level that gets nothing.
using LevelFrames = std::array<Frame, 16>;

// Calls `form_for_level` at most once per level in use: a hundred sessions on levels 3 and 7 cost
// two conversions and two encodings. A level for which it returns nothing keeps its empty frame.
LevelFrames poker_frames(const std::array<bool, 16>& levels, const PokerForm& form_for_level) {
  LevelFrames frames;
  for (std::size_t l = 0; l < levels.size(); ++l) {
    if (!levels[l]) continue;
    if (auto form = form_for_level(static_cast<std::uint8_t>(l))) {
      frames[l] = encode_event(events::Poker{std::move(*form)});
    }
  }
  return frames;
}

void send_leveled(const Session& s, const LevelFrames& frames) {
  // The range check guards the index, since a session's level can be above 15; such a session gets
  // nothing, like one whose level has an empty frame.
  if (s.level < frames.size() && frames[s.level]) send_frame(s.outbox, frames[s.level]);
}

// Each listed member's sessions that `admit`, the frame encoded once; a
// member listed twice gets it once.
template <class Admit>
void to_members(Hub& hub, std::span<const std::string> users, const events::Event& event, Admit&& admit) {
  const std::vector<std::string_view> members = distinct(users);
  // An empty list costs neither an encoding nor the lock.
  if (members.empty()) return;
  const Frame frame = encode_event(event);
  quic::PostBatch batch;
  StateLock state(hub.state);
  for (std::string_view user : members) send_to_member_where(*state, user, frame, admit);
}

// Poker messages to named members, in two holds of the hub state lock: the
// first learns which levels the recipients' sessions have, the conversions
// and encodings happen with no lock held, the second queues. A session that
// came in between with a level nobody had gets nothing, as if it had come
// a moment later.
void send_poker_to_members(Hub& hub, std::span<const std::string_view> users, const PokerForm& form_for_level) {
  std::array<bool, 16> levels{};
  {
    StateLock state(hub.state);
    for (std::string_view user : users) {
      for (SessionId id : state->sessions.of(user)) {
        const std::uint8_t level = state->sessions.at(id).level;
        if (level < levels.size()) levels[level] = true;
      }
    }
  }
  // With none of the recipients connected, `form_for_level` is never called.
  if (std::none_of(levels.begin(), levels.end(), [](bool b) { return b; })) return;
  const LevelFrames frames = poker_frames(levels, form_for_level);
  quic::PostBatch batch;
  StateLock state(hub.state);
  // Looks the sessions up afresh, as some seen in the first hold may be gone by now. Names are not
  // deduplicated here: one listed twice would be sent to twice, so callers pass a single name or
  // the result of distinct.
  for (std::string_view user : users) {
    for (SessionId id : state->sessions.of(user)) send_leveled(state->sessions.at(id), frames);
  }
}

}  // namespace

Frame encode_event(const events::Event& event, std::uint64_t re) {
  return make_frame(framing::encode(re, event));
}

void send_to_user(Hub& hub, std::string_view user, events::Event event) {
  to_member(hub, user, event, [](SessionId, const Session&) { return true; });
}

void send_to_users(Hub& hub, std::span<const std::string> users, events::Event event) {
  to_members(hub, users, event, [](SessionId, const Session&) { return true; });
}

void send_to_user_locked(HubState& state, std::string_view user, const Frame& frame) {
  quic::PostBatch batch;
  send_to_member_where(state, user, frame, [](SessionId, const Session&) { return true; });
}

void send_to_user_from_level(Hub& hub, std::string_view user, events::Event event) {
  to_member(hub, user, event, [](SessionId, const Session& s) { return s.level >= kCasinoLevel; });
}

void send_to_user_except(Hub& hub, std::string_view user, SessionId except, events::Event event) {
  // Besides `except`, this also leaves out the member's sessions without cap_groups.
  to_member(hub, user, event, [&](SessionId id, const Session& s) { return id != except && s.cap_groups; });
}

void broadcast(Hub& hub, events::Event event) {
  fan_out(hub, event, [](SessionId, const Session&) { return true; });
}

// Encodes inside the caller's hold of the lock; a caller that can encode beforehand keeps the hold
// shorter with the Frame overload.
void broadcast_locked(HubState& state, const events::Event& event) {
  broadcast_locked(state, encode_event(event));
}

void broadcast_locked(HubState& state, const Frame& frame) {
  send_where(state, frame, [](SessionId, const Session&) { return true; });
}

// Unlike broadcast_locked, passes over sessions marked removed.
void broadcast_members_locked(HubState& state, const Frame& frame) {
  send_where(state, frame, [](SessionId, const Session& s) { return !s.removed; });
}

void broadcast_from_level(Hub& hub, std::uint8_t level, events::Event event) {
  fan_out(hub, event, [&](SessionId, const Session& s) { return s.level >= level; });
}

void broadcast_casino_clients(Hub& hub, events::Event event) {
  broadcast_from_level(hub, kCasinoLevel, std::move(event));
}

void send_to_group_clients(Hub& hub, std::span<const std::string> members, events::Event event) {
  to_members(hub, members, event, [](SessionId, const Session& s) { return s.cap_groups; });
}

void send_poker_to_user(Hub& hub, std::string_view user, const PokerForm& form_for_level) {
  // The span covers the parameter itself, which is enough because the call finishes before it goes
  // out of scope.
  send_poker_to_members(hub, std::span(&user, 1), form_for_level);
}

void send_poker_to_users(Hub& hub, std::span<const std::string> users, const PokerForm& form_for_level) {
  const std::vector<std::string_view> members = distinct(users);
  send_poker_to_members(hub, members, form_for_level);
}

void broadcast_poker_from_level(Hub& hub, std::uint8_t level, const PokerForm& form_for_level) {
  std::array<bool, 16> levels{};
  {
    StateLock state(hub.state);
    // Asks the registry per level instead of walking the sessions: from level 12 that is four
    // lookups. A `level` of 16 or more runs no lookup, leaves every frame empty and ends at the
    // check below.
    for (std::size_t l = level; l < levels.size(); ++l) levels[l] = state->sessions.has_level(static_cast<std::uint8_t>(l));
  }
  const LevelFrames frames = poker_frames(levels, form_for_level);
  // Tests the frames rather than the levels, so it also stops when sessions exist but
  // `form_for_level` gave nothing for any of their levels.
  if (std::none_of(frames.begin(), frames.end(), [](const Frame& f) { return static_cast<bool>(f); })) return;
  quic::PostBatch batch;
  StateLock state(hub.state);
  for (const auto& [id, s] : state->sessions) {
    if (s.level >= level) send_leveled(s, frames);
  }
}

}  // namespace qev::hub
