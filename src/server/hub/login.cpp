#include "server/hub/login.hpp"

#include <algorithm>
#include <unordered_map>

#include "base/log.hpp"
#include "quic/post_batch.hpp"
#include "server/db/channels.hpp"
#include "server/db/dms.hpp"
#include "server/db/members.hpp"
#include "server/db/relations.hpp"
#include "server/hub/casino_hooks.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/send.hpp"
#include "server/hub/views.hpp"

namespace qev::hub {

const std::array<std::string_view, 54> kFeatures = {
    "roles",           "files",           "avatars",          "dms",
    "server_icon",     "custom_emoji",    "friends",          "backup",
    "giphy",           "bug_reports",     "channel_newest",   "soundboard",
    "voice_moderation", "klipy",          "plugin_submissions", "dm_calls",
    "groups",          "idle",            "dnd",              "files-25mb",
    "server_gifs",     "handshake",       "vouches",          "vouches-for-me",
    "private_channels", "bots",           "invites",          "poker",
    "sealed_messages", "channel_order",   "move_members",     "casino_0_12",
    "casino_0_13",     "casino_100k",     "casino_0_13_2",    "poker_rabbit",
    "poker_straddle",  "poker_pick_bot",  "afk_channel",      "poker_gm_unlimited",
    "big_slot_bets",   "poker_levels_2",  "casino_cms",       "casino_plinko",
    "casino_build",    "voice_invite",    "big_bomb_pots",    "slots_100k",
    "hide_title",      "bounty_poker",    "high_tables",      "hard_bots",
    "casino_domino",   "dm-files-2gb"};

namespace {

constexpr std::string_view kTarget = "qev_server::hub";

template <class T>
std::vector<T> or_empty(Result<std::vector<T>> list, std::string_view what) {
  if (list) return std::move(*list);
  log::warn(kTarget, std::string(what), {{"error", list.error().chain()}});
  return {};
}

// Encodes `ready`; while it is longer than kReadyTarget, leaves out the
// first half (rounded up) of the offline members other than `user`, who
// come first in the list by join time. Online members always stay.
Frame encode_ready(events::Event& event, std::uint64_t re, std::string_view user) {
  auto& members = qev::get<events::Ready>(event).members;
  Frame frame = encode_event(event, re);
  while (frame_size(frame) > kReadyTarget) {
    const auto droppable = [&](const records::MemberInfo& m) { return !m.online && m.user_id != user; };
    const auto offline = static_cast<std::size_t>(std::count_if(members.begin(), members.end(), droppable));
    if (offline == 0) break;
    std::size_t drop = (offline + 1) / 2;
    std::vector<records::MemberInfo> kept;
    kept.reserve(members.size() - drop);
    for (auto& m : members) {
      if (drop > 0 && droppable(m)) {
        --drop;
        continue;
      }
      kept.push_back(std::move(m));
    }
    members = std::move(kept);
    frame = encode_event(event, re);
  }
  return frame;
}

// The `ready` of this login, built from the database and `state` (which
// already holds the new session).
events::Ready build_ready(Hub& hub, const HubState& state, const Login& login, const db::UserRow& row) {
  const std::string& user = login.user_id;
  events::Ready ready;
  ready.members = or_empty(db::members(hub.db), "couldn't list the members for a login");
  // Presence of everyone online in one pass over the sessions: asking per
  // member would cost members × sessions under the state lock.
  struct Presence {
    bool all_idle = true;
    bool any_dnd = false;
  };
  std::unordered_map<std::string_view, Presence> online;
  online.reserve(state.sessions.size());
  for (const auto& [id, s] : state.sessions) {
    Presence& p = online[s.user_id];
    p.all_idle = p.all_idle && s.idle;
    p.any_dnd = p.any_dnd || s.dnd;
  }
  for (auto& m : ready.members) {
    const auto it = online.find(m.user_id);
    m.online = it != online.end();
    m.idle = m.online && it->second.all_idle;
    m.dnd = m.online && it->second.any_dnd;
  }
  const auto me = std::find_if(ready.members.begin(), ready.members.end(),
                               [&](const records::MemberInfo& m) { return m.user_id == user; });
  if (me != ready.members.end()) {
    ready.me = *me;
  } else {
    ready.me.user_id = user;
    ready.me.online = true;
    ready.me.joined_at = hub.clock->unix_ms();
  }

  for (auto& c : or_empty(db::channels(hub.db), "couldn't list the channels for a login")) {
    if (db::channel_viewer_rule(c, ready.me.role, ready.me.roles)) ready.channels.push_back(std::move(c));
  }
  ready.server = trim_for(server_info(hub), row.role == records::MemberRole::owner ? Viewer::owner : Viewer::member);
  for (const auto& [number, p] : state.participants) {
    if (!p.audience || std::find(p.audience->begin(), p.audience->end(), user) != p.audience->end()) {
      ready.voice.push_back(voice_view(p));
    }
  }
  ready.roles = or_empty(db::roles(hub.db), "couldn't list the roles for a login");
  ready.features.assign(kFeatures.begin(), kFeatures.end());
  ready.dms = or_empty(db::dm_list(hub.db, user), "couldn't list the direct messages for a login");
  ready.relations = db::related_users(hub.db, user);
  if (login.cap_groups) ready.groups = or_empty(db::groups_of(hub.db, user), "couldn't list the groups for a login");
  return ready;
}

}  // namespace

Status log_in(Hub& hub, Login login) {
  auto state = hub.state.lock();
  const auto row = db::user(hub.db, login.user_id);
  if (!row && !row.error().is(Code::not_found)) {
    log::warn(kTarget, "couldn't read a member logging in", {{"error", row.error().chain()}});
    return fail(Error(Code::internal, row.error().chain()));
  }
  if (!row || row->banned) return fail(Error(Code::banned, "You are not a member of this server."));
  const std::size_t sessions = session_count(*state, login.user_id);
  if (sessions >= kMaxSessionsPerMember) {
    return fail(Error(Code::rate_limited, "You're connected from too many places at once."));
  }
  const bool tell_others = sessions == 0 || all_sessions_idle(*state, login.user_id);

  Session session;
  session.user_id = login.user_id;
  session.conn = login.conn;
  session.outbox = login.outbox;
  session.relay_voice = login.relay_voice;
  session.cap_groups = login.cap_groups;
  session.cap_video_feedback = login.cap_video_feedback;
  session.cap_move = login.cap_move;
  session.level = login.level;
  state->sessions.insert_or_assign(login.session, std::move(session));

  events::Event ready = build_ready(hub, *state, login, *row);
  const Frame frame = encode_ready(ready, login.request_id, login.user_id);
  if (!send_frame(login.outbox, frame)) {
    // Nobody has seen the session yet: without `ready` it must not count as online.
    state->sessions.erase(login.session);
    return fail(Error(Code::internal, frame_size(frame) > kMaxFrame ? "That reply was too big to send."
                                                                       : "That reply couldn't be sent."));
  }
  if (tell_others) {
    const Frame upserted = encode_event(events::MemberUpserted{qev::get<events::Ready>(ready).me});
    quic::PostBatch batch;
    for (const auto& [id, s] : state->sessions) {
      if (id != login.session) send_frame(s.outbox, upserted);
    }
  }
  return {};
}

void session_ended(Hub& hub, SessionId id) {
  std::string user;
  bool last = false;
  {
    auto state = hub.state.lock();
    const auto it = state->sessions.find(id);
    if (it == state->sessions.end()) return;
    if (it->second.voice) remove_participant(hub, *state, *it->second.voice);
    user = it->second.user_id;
    const bool idle_before = all_sessions_idle(*state, user);
    const bool dnd_before = any_session_dnd(*state, user);
    state->sessions.erase(it);
    last = !has_session(*state, user);
    if (last || idle_before != all_sessions_idle(*state, user) || dnd_before != any_session_dnd(*state, user)) {
      if (auto view = member_view(hub, *state, user)) {
        broadcast_locked(*state, events::MemberUpserted{std::move(*view)});
      }
    }
  }
  if (last) member_gone(hub, user);
}

void remove_member(Hub& hub, std::string_view user, std::string_view reason) {
  auto state = hub.state.lock();
  std::vector<SessionId> theirs;
  for (const auto& [id, s] : state->sessions) {
    if (s.user_id == user) theirs.push_back(id);
  }
  const Frame kicked = encode_event(events::Kicked{std::string(reason)});
  for (SessionId id : theirs) {
    Session& s = state->sessions.at(id);
    if (s.voice) remove_participant(hub, *state, *s.voice);
    send_frame(s.outbox, kicked);
    close_removed(hub, s.conn);
  }
  broadcast_locked(*state, events::MemberRemoved{std::string(user)});
}

void close_removed(Hub& hub, std::shared_ptr<Link> conn) {
  if (!conn) return;
  hub.clock->after(kRemovedCloseDelay, [conn = std::move(conn)] { conn->close(kRemovedCode, kRemovedReason); });
}

}  // namespace qev::hub
