/*
 * Works out who reads a conversation and queues one encoded frame on their sessions' outboxes. The
 * form taking an id resolves the conversation and passes it to the other form, which asks for the
 * readers, drops duplicates, encodes the event once and only then takes the hub state lock to walk
 * the sessions. A failure at either database step ends in a warning and no send.
 */
#include "server/hub/audience.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "db/channels.hpp"
#include "db/members.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

bool is_staff(records::MemberRole role) { return role != records::MemberRole::member; }

void warn_nobody(std::int64_t channel_id, const Error& why) {
  log::warn(kTarget, "sending a channel's event to nobody: its readers are unknown",
            {{"channel_id", channel_id}, {"error", why.chain()}});
}

// Queues the frame to the readers' sessions but `skip`.
void send_to(HubState& state, const Readers& readers, const Frame& frame, std::optional<SessionId> skip)
    QEV_REQUIRES(hub_state_held) {
  if (readers.everyone) {
    for (const auto& [id, session] : state.sessions) {
      if (!(skip && id == *skip)) send_frame(session.outbox, frame);
    }
    return;
  }
  for (const std::string& user : readers.members) {
    for (SessionId id : state.sessions.of(user)) {
      // Compares sessions, not members: with sessions 4 and 9 of one user and `skip` 4, session 9
      // still gets the frame.
      if (skip && id == *skip) continue;
      const Session& session = state.sessions.at(id);
      if (readers.groups_only && !session.cap_groups) continue;
      send_frame(session.outbox, frame);
    }
  }
}

}  // namespace

bool viewer(Hub& hub, std::string_view user, const records::ChannelInfo& channel) {
  if (!channel.private_) return true;
  const auto row = db::user(hub.db, user);
  const auto role = row ? row->role : records::MemberRole::member;
  return db::channel_viewer_rule(channel, role, db::member_role_ids(hub.db, user));
}

PostRights viewer_for_post(Hub& hub, std::string_view user) {
  const auto row = db::user(hub.db, user);
  return {row && is_staff(row->role), db::member_role_ids(hub.db, user)};
}

void send_to_readers(Hub& hub, const Conversation& conversation, const events::Event& event,
                     std::optional<SessionId> skip) {
  auto found = readers(hub.db, conversation);
  if (!found) {
    warn_nobody(conversation.id, found.error());
    return;
  }
  Readers& audience = *found;
  // Each member once, however the database listed them.
  std::sort(audience.members.begin(), audience.members.end());
  // std::unique drops only neighbouring equals, hence the sort: {b, a, b} becomes {a, b, b}, then
  // {a, b}. Left in, the second b would send the event to each of b's sessions twice.
  audience.members.erase(std::unique(audience.members.begin(), audience.members.end()), audience.members.end());
  if (!audience.everyone && audience.members.empty()) return;
  const Frame frame = encode_event(event);
  // Declared before the lock, so it is destroyed after the lock is released; keep that order.
  quic::PostBatch batch;
  StateLock state(hub.state);
  send_to(*state, audience, frame, skip);
}

void send_to_readers(Hub& hub, std::int64_t channel_id, const events::Event& event, std::optional<SessionId> skip) {
  auto conversation = resolve_conversation(hub.db, channel_id);
  if (!conversation) {
    warn_nobody(channel_id, conversation.error());
    return;
  }
  send_to_readers(hub, *conversation, event, skip);
}

}  // namespace qev::hub
