/*
 * Keeps the idle and do-not-disturb flags and passes on typing notices. Both flag setters go
 * through one template, which compares a member-wide flag before and after the edit in a single
 * hold of the state lock and queues news only on a difference. Typing takes the lock just for its
 * rate check, then hands the event on.
 */
#include "server/hub/presence.hpp"

#include "quic/post_batch.hpp"
#include "server/hub/audience.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/hub/views.hpp"

namespace qev::hub {
namespace {

// Runs `change` on the session and tells everyone when `presence` (a member
// wide flag computed over the state) changed with it.
template <class Change, class Flag>
void change_presence(Hub& hub, SessionId id, Change&& change, Flag&& presence) {
  hub.members.refresh();
  quic::PostBatch batch;
  StateLock state(hub.state);
  const auto it = state->sessions.find(id);
  if (it == state->sessions.end()) return;
  const std::string user = it->second.user_id;
  const bool before = presence(*state, user);
  change(it->second);
  // The session keeps its new value even when no news goes out. With two sessions, one already on
  // do-not-disturb, switching on the second leaves the flag true before and after, so nothing is
  // sent.
  if (presence(*state, user) == before) return;
  state->sessions.presence_changed(user);
  if (auto view = member_view(hub.members, *state, user)) {
    broadcast_presence_locked(*state, encode_event(events::MemberUpserted{std::move(*view)}));
  }
}

}  // namespace

void broadcast_presence_locked(HubState& state, const Frame& frame, SessionId except) {
  quic::PostBatch batch;
  for (const auto& [id, session] : state.sessions) {
    if (id != except) send_frame(session.outbox, frame, Pace::presence);
  }
}

void set_dnd(Hub& hub, SessionId session, bool dnd) {
  change_presence(
      hub, session, [&](Session& s) { s.dnd = dnd; }, any_session_dnd);
}

void set_idle(Hub& hub, SessionId session, bool idle) {
  const Instant now = hub.clock->now();
  change_presence(
      hub, session,
      [&](Session& s) {
        // A repeated idle request must not restart the clock: idle at 10:00 and again at 10:05
        // keeps 10:00.
        if (s.idle == idle) return;
        s.idle = idle;
        if (idle) s.idle_since = now;
        else s.idle_since.reset();
      },
      all_sessions_idle);
}

void typing(Hub& hub, SessionId session, std::string_view user, const Conversation& conversation) {
  const std::int64_t channel_id = conversation.id;
  {
    StateLock state(hub.state);
    const auto it = state->sessions.find(session);
    if (it == state->sessions.end()) return;
    const Instant now = hub.clock->now();
    auto [last, fresh] = it->second.typing.try_emplace(channel_id, now);
    if (!fresh) {
      // A clock that reads earlier than the stored moment counts as too soon.
      if (now < last->second || now - last->second < kTypingInterval) return;
      // Moved only when the notice goes out. For notices at 0, 1000 and 1600 ms the second is
      // dropped and 0 stays, so the third passes; moving it on drops would silence steady typing.
      last->second = now;
    }
  }
  send_to_readers(hub, conversation, events::Typing{channel_id, std::string(user)}, session);
}

}  // namespace qev::hub
