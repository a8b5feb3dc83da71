// Channel visibility changes. Whenever a public channel changes, or a
// member's roles change, every affected session learns which channels it
// can now see (`channel_upserted` or `channel_deleted`, each followed by the
// roster of a voice channel as seen from there), members who lost sight of
// a private voice channel they are in leave voice, and the voice
// participants' audiences are brought up to date.
//
// Thread safety: each operation reads the database before the hub state lock
// and then holds that lock from the voice removals to the last queued frame,
// so no other change of voice or channels interleaves with one refresh.
// Both hold the hub's voice admission from their reads to the end, and are
// called once the change is stored: a voice join then either reads the
// change or is in place when it is applied (voice_admission.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "proto/records/community.hpp"
#include "server/hub/frame.hpp"
#include "server/hub/state_held.hpp"

namespace qev::hub {

class Hub;
struct HubState;

// After a channel was created, edited, moved or had its access changed
// (`channel` as the database now holds it): every session gets the channel,
// or `channel_deleted` when it is private and hidden from the session's
// member. When the viewers of a private channel cannot be read, nothing is
// sent and nobody leaves voice (a warning is logged).
void broadcast_channel(Hub& hub, const records::ChannelInfo& channel);

// After the member's roles changed: the member's sessions get every public
// channel, each as the member now sees it.
void refresh_channels(Hub& hub, std::string_view user);

// The voice audience of a channel: the viewers of a private channel (nobody
// when they cannot be read, with a warning), none (everyone) otherwise.
struct VoiceAudience {
  std::int64_t channel_id = 0;
  std::optional<std::vector<std::string>> audience;
};
// Each of `channels`' audience, read before the hub state lock.
std::vector<VoiceAudience> voice_audiences(Hub& hub, std::span<const records::ChannelInfo> channels);
// Sets the audience of every voice-channel participant (calls aside) whose
// channel is among `audiences` to the one read for it.
void set_voice_audiences(HubState& state, std::span<const VoiceAudience> audiences) QEV_REQUIRES(hub_state_held);

// One encoded event per participant of the channel, in roster order:
// `voice_upserted` when the channel is visible, `voice_removed` when not.
std::vector<Frame> voice_frames_for_channel(const HubState& state, std::int64_t channel_id, bool visible)
    QEV_REQUIRES(hub_state_held);

}  // namespace qev::hub
