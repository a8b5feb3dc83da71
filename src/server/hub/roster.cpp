/*
 * Builds the client's view of a voice participant, sends voice events to their audience and takes
 * participants out of voice. Removal first moves the participant out of the state, then updates
 * the memories, the other participants' viewers and the session, and announces the departure last.
 */
#include "server/hub/roster.hpp"

#include <algorithm>

#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/hub/tracks.hpp"

namespace qev::hub {
namespace {

// Drops the entries of `memory` at least `age` old.
template <class Map>
void forget_older(Map& memory, Instant now, std::chrono::seconds age) {
  std::erase_if(memory, [&](const auto& entry) { return now - entry.second.left_at >= age; });
}

}  // namespace

// Filled by position, so the order must follow the record's fields; swapping two of the mute and
// deaf flags could compile unnoticed.
records::VoiceParticipant voice_view(const Participant& p) {
  return {value(p.session), p.user_id,     p.channel_id, p.self_mute, p.self_deaf,
          p.server_mute,    p.server_deaf, p.tracks,     p.e2ee_pub,  p.e2ee_sig};
}

void broadcast_voice(HubState& state, const std::optional<std::vector<std::string>>& audience,
                     const events::Event& event) {
  // A removed member's sessions, open a moment longer to take the notice,
  // hear nothing more of voice.
  if (!audience) {
    broadcast_members_locked(state, encode_event(event));
    return;
  }
  if (audience->empty()) return;
  const Frame frame = encode_event(event);
  quic::PostBatch batch;
  std::vector<std::string_view> members(audience->begin(), audience->end());
  std::sort(members.begin(), members.end());
  // A member listed twice must hear the event once; unique drops only neighbours, hence the sort
  // before it.
  members.erase(std::unique(members.begin(), members.end()), members.end());
  for (std::string_view user : members) {
    for (SessionId id : state.sessions.of(user)) {
      const Session& s = state.sessions.at(id);
      if (!s.removed) send_frame(s.outbox, frame);
    }
  }
}

void remove_participant(HubState& state, VoiceNumber number, Instant now) {
  const auto it = state.participants.find(number);
  if (it == state.participants.end()) return;
  // Moved out before the erase because the user id, channel and audience are needed to the end,
  // while the loop below must no longer meet the leaver.
  const Participant leaver = std::move(it->second);
  state.participants.erase(it);

  // Pruning before each insert keeps the map from filling up with members who left long ago.
  forget_older(state.remembered_flags, now, kRememberFlags);
  state.remembered_flags[leaver.user_id] = {leaver.self_mute, leaver.self_deaf, now};
  forget_older(state.recently_left, now, kRememberLeft);
  state.recently_left[leaver.user_id] = {leaver.channel_id, now};

  // The leaver watches nothing any more: its subscriptions go, which ends
  // their forwarding, and the screens it watched lose a viewer.
  for (auto& [n, p] : state.participants) {
    for (auto& [track, viewers] : p.subscribers) viewers.erase(number);
    // A separate pass, as erasing inside the loop above would break its iteration. If 7 leaves, a
    // track watched by {7} loses its entry and one watched by {7, 9} keeps {9}.
    std::erase_if(p.subscribers, [](const auto& entry) { return entry.second.empty(); });
    if (refresh_viewers(p)) broadcast_voice(state, p.audience, events::VoiceUpserted{voice_view(p)});
  }

  // The number is compared because the session may already carry a newer presence, which must not
  // be cleared.
  if (auto s = state.sessions.find(leaver.hub_session);
      s != state.sessions.end() && s->second.voice == number) {
    s->second.voice.reset();
    // Relaxed ordering publishes nothing but the zero itself; a reader must not infer from it that
    // other state has changed.
    if (s->second.relay_voice) s->second.relay_voice->store(0, std::memory_order_relaxed);
  }
  broadcast_voice(state, leaver.audience,
                  events::VoiceRemoved{value(number), leaver.user_id, leaver.channel_id});
}

}  // namespace qev::hub
