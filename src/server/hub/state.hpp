// HubState: the live state every task shares, behind the hub state lock
// (Hub::state): the registered sessions, the voice presences and the two
// short memories of who left voice.
//
// Thread safety: every field is guarded by the hub state lock; the functions
// below take the state, so their caller holds that lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "proto/records/voice.hpp"
#include "server/hub/clock.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/outbox.hpp"
#include "server/hub/subscription.hpp"

namespace qev::hub {

// The session's current voice number, shared with the connection's media
// relays, which read it without the hub state lock: 0 while not in voice.
using VoiceCell = std::shared_ptr<std::atomic<std::uint32_t>>;

// The client levels: a session's level decides which events and which form
// of poker messages it gets. The connection layer derives it from the
// login's capabilities.
inline constexpr std::uint8_t kLowestLevel = 11;
inline constexpr std::uint8_t kCasinoLevel = 12;

// One registered connection of a member. A member may have several.
struct Session {
  std::string user_id;
  std::optional<VoiceNumber> voice;  // its presence in voice, if any
  std::optional<Instant> idle_since;  // set while idle
  std::shared_ptr<Link> conn;
  Outbox outbox;
  VoiceCell relay_voice;
  std::unordered_map<std::int64_t, Instant> typing;  // channel id -> last `typing` sent
  bool cap_groups = false;          // knows group conversations
  bool cap_video_feedback = false;  // wants `video_feedback`
  bool cap_move = false;            // follows `move_to`
  bool idle = false;
  bool dnd = false;
  std::uint8_t level = kLowestLevel;
};

// One presence in a voice channel, or in the call of a direct message or
// group.
struct Participant {
  VoiceNumber session{};
  std::string user_id;
  std::int64_t channel_id = 0;  // the voice channel, or the conversation of a call
  bool self_mute = false;       // always true while self_deaf is
  bool self_deaf = false;
  bool server_mute = false;  // false in a call
  bool server_deaf = false;
  std::vector<records::TrackInfo> tracks;  // by track id
  std::string e2ee_pub;                    // base64url, re-encoded by the server
  std::string e2ee_sig;
  // Who hears about this presence: none for a public voice channel (every
  // session), the viewers of a private one, a call's conversation members.
  std::optional<std::vector<std::string>> audience;
  bool is_call = false;
  SessionId hub_session{};  // the session that joined
  Outbox outbox;
  std::shared_ptr<Link> conn;
  bool wants_feedback = false;  // the session asked for `video_feedback`
  // The viewers of each published video track: track id -> the viewer's
  // voice number -> its subscription.
  std::map<std::uint8_t, std::map<VoiceNumber, Subscription>> subscribers;
  // When a keyframe of each track was last asked for.
  std::map<std::uint8_t, Instant> keyframe_asks;
};

// What a member who left voice had set, for its next join.
struct RememberedFlags {
  bool self_mute = false;
  bool self_deaf = false;
  Instant left_at{};
};

// Which channel or call a member left, and when.
struct RecentlyLeft {
  std::int64_t channel_id = 0;
  Instant left_at{};
};

struct HubState {
  std::unordered_map<SessionId, Session> sessions;
  // Ordered so that rosters list presences in the order they joined.
  std::map<VoiceNumber, Participant> participants;
  std::unordered_map<std::string, RememberedFlags> remembered_flags;
  std::unordered_map<std::string, RecentlyLeft> recently_left;
};

// Whether the member has a session.
bool has_session(const HubState& state, std::string_view user);
// The member's sessions.
std::size_t session_count(const HubState& state, std::string_view user);
// True when the member has at least one session and every one is idle.
bool all_sessions_idle(const HubState& state, std::string_view user);
// True when any session of the member has do-not-disturb on.
bool any_session_dnd(const HubState& state, std::string_view user);

}  // namespace qev::hub
