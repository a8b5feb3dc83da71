/*
 * Carries a channel edit or a member's role change into live voice state and out to sessions. Both
 * entry points take the same path: voice admission, database reads, state lock, removal of
 * participants who lost sight, new audiences, then frames. broadcast_channel weighs one channel
 * against every session's member, while refresh_channels weighs the whole channel list against one
 * member. Throughout, an absent audience means everyone and an empty list means nobody, so the two
 * must not be swapped.
 */
#include "server/hub/visibility.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "base/log.hpp"
#include "db/channels.hpp"
#include "db/members.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/send.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

void set_audience(HubState& state, std::int64_t channel_id, const std::optional<std::vector<std::string>>& audience)
    QEV_REQUIRES(hub_state_held) {
  for (auto& [number, p] : state.participants) {
    // Calls keep the audience they got from their conversation on joining; channel viewers have no
    // say in them.
    if (!p.is_call && p.channel_id == channel_id) p.audience = audience;
  }
}

void send_all(const Outbox& outbox, const std::vector<Frame>& frames) {
  for (const Frame& f : frames) send_frame(outbox, f);
}

}  // namespace

std::vector<Frame> voice_frames_for_channel(const HubState& state, std::int64_t channel_id, bool visible) {
  // A channel with nobody in voice gives an empty list, so callers can append the result without
  // checking the channel's kind.
  std::vector<Frame> frames;
  for (const auto& [number, p] : state.participants) {
    if (p.channel_id != channel_id) continue;
    if (visible) frames.push_back(encode_event(events::VoiceUpserted{voice_view(p)}));
    else frames.push_back(encode_event(events::VoiceRemoved{value(number), p.user_id, p.channel_id}));
  }
  return frames;
}

std::vector<VoiceAudience> voice_audiences(Hub& hub, std::span<const records::ChannelInfo> channels) {
  std::vector<VoiceAudience> out;
  out.reserve(channels.size());
  for (const auto& channel : channels) {
    if (!channel.private_) {
      out.push_back({channel.id, std::nullopt});
      continue;
    }
    auto viewers = db::channel_viewers(hub.db, channel);
    if (!viewers) {
      log::warn(kTarget, "hiding a private channel's voice roster: its viewers are unknown",
                {{"channel_id", channel.id}, {"error", viewers.error().chain()}});
      // An empty list hides the roster from everyone until a later read succeeds; std::nullopt
      // here would show it to everyone.
      out.push_back({channel.id, std::vector<std::string>{}});
      continue;
    }
    out.push_back({channel.id, std::move(*viewers)});
  }
  return out;
}

void set_voice_audiences(HubState& state, std::span<const VoiceAudience> audiences) {
  for (const VoiceAudience& a : audiences) set_audience(state, a.channel_id, a.audience);
}

void broadcast_channel(Hub& hub, const records::ChannelInfo& channel) {
  VoiceAdmission::Hold admitting(hub.voice_admission);
  std::optional<std::vector<std::string>> viewers;
  if (channel.private_) {
    auto read = db::channel_viewers(hub.db, channel);
    if (!read) {
      log::warn(kTarget, "not announcing a channel change: the channel's viewers are unknown",
                {{"channel_id", channel.id}, {"error", read.error().chain()}});
      // Leaves before the state lock, so participants keep their previous audience.
      return;
    }
    viewers = std::move(*read);
  }
  // The set holds views into the strings of `viewers`, which must therefore stay unmoved and
  // unchanged until the last session is served.
  const std::unordered_set<std::string_view> sees =
      viewers ? std::unordered_set<std::string_view>(viewers->begin(), viewers->end())
              : std::unordered_set<std::string_view>{};
  // For a public channel the set is empty too, so `viewers` is tested first; otherwise everyone
  // would count as hidden from.
  const auto hidden_from = [&](std::string_view user) { return viewers && !sees.contains(user); };

  const Instant now = hub.clock->now();
  // Declared before the lock, so it is destroyed only after the lock is released.
  quic::PostBatch batch;
  StateLock state(hub.state);
  if (viewers) {
    // Numbers are gathered first because remove_participant changes the map this loop walks.
    std::vector<VoiceNumber> leaving;
    for (const auto& [number, p] : state->participants) {
      if (!p.is_call && p.channel_id == channel.id && hidden_from(p.user_id)) leaving.push_back(number);
    }
    for (VoiceNumber n : leaving) remove_participant(*state, n, now);
  }
  set_audience(*state, channel.id, viewers);

  // Both variants are encoded once and shared by all sessions. With two participants left in the
  // channel, each list holds three frames: the channel event, then two voice events.
  std::vector<Frame> visible{encode_event(events::ChannelUpserted{channel})};
  std::vector<Frame> hidden{encode_event(events::ChannelDeleted{channel.id})};
  for (Frame& f : voice_frames_for_channel(*state, channel.id, true)) visible.push_back(std::move(f));
  for (Frame& f : voice_frames_for_channel(*state, channel.id, false)) hidden.push_back(std::move(f));
  for (const auto& [id, session] : state->sessions) {
    send_all(session.outbox, hidden_from(session.user_id) ? hidden : visible);
  }
}

void refresh_channels(Hub& hub, std::string_view user) {
  VoiceAdmission::Hold admitting(hub.voice_admission);
  std::vector<records::ChannelInfo> channels;
  if (auto read = db::channels(hub.db)) {
    channels = std::move(*read);
  } else {
    // The list stays empty after a failed read, so nobody is removed, no audience changes and no
    // frame is sent.
    log::warn(kTarget, "couldn't list the channels to refresh a member's view",
              {{"error", read.error().chain()}});
  }
  const auto row = db::user(hub.db, user);
  const std::vector<std::int64_t> role_ids = db::member_role_ids(hub.db, user);
  // Only a member without staff rank can lose sight of a private channel; a
  // row that cannot be read counts as no rank.
  const auto role = row ? row->role : records::MemberRole::member;
  const bool staff = role != records::MemberRole::member;
  const std::vector<VoiceAudience> audiences = voice_audiences(hub, channels);

  const Instant now = hub.clock->now();
  quic::PostBatch batch;
  StateLock state(hub.state);
  if (!staff && !channels.empty()) {
    std::vector<VoiceNumber> leaving;
    for (const auto& [number, p] : state->participants) {
      if (p.is_call || p.user_id != user) continue;
      const auto c = std::find_if(channels.begin(), channels.end(),
                                  [id = p.channel_id](const records::ChannelInfo& ch) { return ch.id == id; });
      // A participant whose channel is not in the list just read stays in voice, since there is
      // nothing to judge it by.
      if (c != channels.end() && !db::channel_viewer_rule(*c, role, role_ids)) leaving.push_back(number);
    }
    for (VoiceNumber n : leaving) remove_participant(*state, n, now);
  }
  // Covers everyone in these channels, not just this member, because the member's gain or loss of
  // access changes who may hear the others.
  set_voice_audiences(*state, audiences);

  std::vector<Frame> frames;
  for (const auto& c : channels) {
    const bool visible = db::channel_viewer_rule(c, role, role_ids);
    frames.push_back(visible ? encode_event(events::ChannelUpserted{c}) : encode_event(events::ChannelDeleted{c.id}));
    // A public channel's roster is open to everyone whatever their roles, so only private ones
    // need sending again.
    if (c.private_) {
      for (Frame& f : voice_frames_for_channel(*state, c.id, visible)) frames.push_back(std::move(f));
    }
  }
  // Each of the member's sessions gets the same frames in the same order, still under the lock
  // that the rosters were read under.
  for (SessionId id : state->sessions.of(user)) send_all(state->sessions.at(id).outbox, frames);
}

}  // namespace qev::hub
