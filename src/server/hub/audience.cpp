#include "server/hub/audience.hpp"

#include <unordered_set>

#include "base/log.hpp"
#include "db/channels.hpp"
#include "db/dms.hpp"
#include "db/members.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

bool is_staff(records::MemberRole role) { return role != records::MemberRole::member; }

// Who an event about one conversation goes to.
struct Audience {
  bool everyone = false;
  bool groups_only = false;  // a group's events go to sessions that know groups
  std::unordered_set<std::string> members;
};

void warn_nobody(std::int64_t channel_id, const Error& why) {
  log::warn(kTarget, "sending a channel's event to nobody: its readers are unknown",
            {{"channel_id", channel_id}, {"error", why.chain()}});
}

Audience readers_of(Hub& hub, std::int64_t channel_id) {
  Audience audience;
  auto pair = db::dm_pair(hub.db, channel_id);
  if (pair) {
    audience.members = {pair->a, pair->b};
    return audience;
  }
  if (!pair.error().is(Code::not_found)) {
    warn_nobody(channel_id, pair.error());
    return audience;
  }
  auto group = db::group(hub.db, channel_id);
  if (group) {
    audience.groups_only = true;
    audience.members.insert(group->members.begin(), group->members.end());
    return audience;
  }
  if (!group.error().is(Code::not_found)) {
    warn_nobody(channel_id, group.error());
    return audience;
  }
  auto channel = db::channel(hub.db, channel_id);
  if (!channel) {
    warn_nobody(channel_id, channel.error());
    return audience;
  }
  if (!channel->private_) {
    audience.everyone = true;
    return audience;
  }
  auto viewers = db::channel_viewers(hub.db, *channel);
  if (!viewers) {
    warn_nobody(channel_id, viewers.error());
    return audience;
  }
  audience.members.insert(viewers->begin(), viewers->end());
  return audience;
}

}  // namespace

Result<std::vector<std::string>> channel_readers(Hub& hub, std::int64_t channel_id) {
  auto members = db::conversation_members(hub.db, channel_id);
  if (members || !members.error().is(Code::not_found)) return members;
  auto channel = db::channel(hub.db, channel_id);
  if (!channel) return fail(std::move(channel).error());
  return db::channel_viewers(hub.db, *channel);
}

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

void send_to_readers(Hub& hub, std::int64_t channel_id, events::Event event, std::optional<SessionId> skip) {
  const Audience audience = readers_of(hub, channel_id);
  if (!audience.everyone && audience.members.empty()) return;
  const Frame frame = encode_event(event);
  quic::PostBatch batch;
  auto state = hub.state.lock();
  if (audience.everyone) {
    for (const auto& [id, session] : state->sessions) {
      if (!(skip && id == *skip)) send_frame(session.outbox, frame);
    }
    return;
  }
  for (const std::string& user : audience.members) {
    for (SessionId id : state->sessions.of(user)) {
      if (skip && id == *skip) continue;
      const Session& session = state->sessions.at(id);
      if (audience.groups_only && !session.cap_groups) continue;
      send_frame(session.outbox, frame);
    }
  }
}

}  // namespace qev::hub
