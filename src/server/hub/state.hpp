// HubState: the live state every task shares, behind the hub state lock
// (Hub::state): the registered sessions, the voice presences and the two
// short memories of who left voice.
//
// Thread safety: every field is guarded by the hub state lock; the functions
// below take the state, so their caller holds that lock (StateLock), as
// clang's analysis checks (state_held.hpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.hpp"
#include "proto/records/voice.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/online.hpp"
#include "server/hub/outbox.hpp"
#include "server/hub/standing.hpp"
#include "server/hub/state_held.hpp"
#include "server/hub/subscription.hpp"

namespace qev::hub {

class FactsCell;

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
  // The member's facts, shared with her other sessions (facts.hpp); set by
  // the login once the session is registered.
  std::shared_ptr<const FactsCell> facts;
  // Its member was kicked or banned and told so: the session stays until
  // its connection closes and hears nothing more of voice.
  bool removed = false;
  // Shared with the connection, which runs each of the session's acts in
  // it; marked as a removal begins, before `removed`.
  std::shared_ptr<Standing> standing = std::make_shared<Standing>();
};

// The registered sessions by id, with an index of each member's sessions
// and a count per client level, so that sending to one member, or to a
// table's few players, never walks every session.
//
// It also keeps who is online for logins: a list shared with the views
// taken so far and a log of the presence changes after it, so that a view
// costs a pointer and the changes since the last login under the hub state
// lock, not a copy of everyone online.
//
// REQUIRES: a session's user_id and level do not change once it is in the
// table (the index is keyed on them); every other field may, and whoever
// changes a session's idle or dnd flag calls presence_changed() after.
class SessionTable {
 public:
  using Map = std::unordered_map<SessionId, Session>;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  iterator begin() { return by_id_.begin(); }
  iterator end() { return by_id_.end(); }
  const_iterator begin() const { return by_id_.begin(); }
  const_iterator end() const { return by_id_.end(); }
  bool empty() const { return by_id_.empty(); }
  std::size_t size() const { return by_id_.size(); }

  iterator find(SessionId id) { return by_id_.find(id); }
  const_iterator find(SessionId id) const { return by_id_.find(id); }
  bool contains(SessionId id) const { return by_id_.contains(id); }
  // REQUIRES: the session is there (throws std::out_of_range otherwise).
  Session& at(SessionId id) { return by_id_.at(id); }
  const Session& at(SessionId id) const { return by_id_.at(id); }

  // Adds the session, or replaces the one of that id.
  std::pair<iterator, bool> insert_or_assign(SessionId id, Session session);
  // Adds the session unless one of that id is there.
  std::pair<iterator, bool> emplace(SessionId id, Session session);
  iterator erase(const_iterator it);
  std::size_t erase(SessionId id);
  void clear();

  // The ids of the member's sessions, in the order they came; empty for a
  // member with none. Valid until the table changes.
  std::span<const SessionId> of(std::string_view user) const;
  // The number of members with at least one session.
  std::size_t members() const { return by_user_.size(); }
  // Calls f(member id, its session ids) for each member with a session.
  template <class F>
  void each_member(F&& f) const {
    for (const auto& [user, ids] : by_user_) f(std::string_view(user), std::span<const SessionId>(ids));
  }
  // Whether some session's level is `level` (11 to 15; any other: false).
  bool has_level(std::uint8_t level) const { return level < levels_.size() && levels_[level] > 0; }

  // The member's presence over its sessions; none without a session.
  std::optional<Presence> presence(std::string_view user) const;
  // Logs the member's presence as it is now: called after a session's idle
  // or dnd flag changed the member's.
  void presence_changed(std::string_view user);
  // Who is online now, as a list shared with earlier views and the changes
  // since.
  OnlineView online() const;
  // Keeps `list`, resolved from `view`, as the list later views start from,
  // unless another was kept since `view` was taken.
  void keep_online(const OnlineView& view, std::shared_ptr<const OnlineMembers> list);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  void index(SessionId id, const Session& s);
  void unindex(SessionId id, const Session& s);

  Map by_id_;
  std::unordered_map<std::string, std::vector<SessionId>, TextHash, std::equal_to<>> by_user_;
  std::array<std::size_t, 16> levels_{};
  // Who was online at some moment, and every presence change after it;
  // online_from_ is the log position of online_changes_'s first entry.
  std::shared_ptr<const OnlineMembers> online_base_ = std::make_shared<const OnlineMembers>();
  std::vector<PresenceChange> online_changes_;
  std::uint64_t online_from_ = 0;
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
  bool is_dm_call = false;  // the call of a direct message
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
  SessionTable sessions;
  // Ordered so that rosters list presences in the order they joined.
  std::map<VoiceNumber, Participant> participants;
  std::unordered_map<std::string, RememberedFlags> remembered_flags;
  std::unordered_map<std::string, RecentlyLeft> recently_left;
  // The members whose removal is under way (remove_member), each with the
  // number of removals: no session of theirs is registered meanwhile.
  std::unordered_map<std::string, int> removing;
};

// Whether the member has a session.
bool has_session(const HubState& state, std::string_view user) QEV_REQUIRES(hub_state_held);
// The member's sessions.
std::size_t session_count(const HubState& state, std::string_view user) QEV_REQUIRES(hub_state_held);
// True when the member has at least one session and every one is idle.
bool all_sessions_idle(const HubState& state, std::string_view user) QEV_REQUIRES(hub_state_held);
// True when any session of the member has do-not-disturb on.
bool any_session_dnd(const HubState& state, std::string_view user) QEV_REQUIRES(hub_state_held);

}  // namespace qev::hub
