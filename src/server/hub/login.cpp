#include "server/hub/login.hpp"

#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <utility>

#include "base/log.hpp"
#include "db/channels.hpp"
#include "db/dms.hpp"
#include "db/members.hpp"
#include "db/relations.hpp"
#include "proto/framing.hpp"
#include "proto/server_frame.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/casino_hooks.hpp"
#include "server/hub/facts.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/presence.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/send.hpp"
#include "server/hub/views.hpp"
#include "server/log_targets.hpp"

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

template <class T>
std::vector<T> or_empty(Result<std::vector<T>> list, std::string_view what) {
  if (list) return std::move(*list);
  log::warn(kTarget, std::string(what), {{"error", list.error().chain()}});
  return {};
}

// Where the member list sits in an encoded `ready` whose list is empty:
// "voice" always follows it, and no text can hold this with its quotes
// unescaped.
constexpr std::string_view kEmptyMembers = ",\"members\":[],\"voice\":";
constexpr std::string_view kMembersKey = ",\"members\":";

// Encodes `ready` (its member list empty) with the member list of
// `members` and presence from `online` put in place. While the frame is
// longer than kReadyTarget, the first half (rounded up) of the offline
// members other than `user`, who come first in the list by join time, are
// left out; online members always stay (MemberSnapshot::append_ready_members).
Frame encode_ready(const events::Ready& ready, const MemberSnapshot* members, const OnlineLookup& online,
                   std::uint64_t re, std::string_view user) {
  std::string base = framing::encode(re, events::Event(ready));
  const std::size_t at = base.find(kEmptyMembers);
  if (!members || at == std::string::npos) return make_frame(std::move(base));
  const std::size_t others = base.size() - 2;  // the frame without the list's brackets
  const std::size_t budget = kReadyTarget > others ? kReadyTarget - others : 0;
  const std::size_t tail = at + kMembersKey.size() + 2;
  std::string frame;
  frame.append(base, 0, at + kMembersKey.size());
  members->append_ready_members(frame, online, user, budget, base.size() - tail);
  frame.append(base, tail, std::string::npos);
  const auto n = static_cast<std::uint32_t>(frame.size() - framing::kHeaderLen);
  frame[0] = static_cast<char>(n >> 24);
  frame[1] = static_cast<char>(n >> 16);
  frame[2] = static_cast<char>(n >> 8);
  frame[3] = static_cast<char>(n);
  return make_frame(std::move(frame));
}

// The member as a new session shows it, before its presence is known.
records::MemberInfo me_without_presence(const DirectoryEntry* known, std::string_view user, std::int64_t now_ms) {
  if (known) return known->view(nullptr);
  records::MemberInfo me;
  me.user_id = std::string(user);
  me.joined_at = now_ms;
  return me;
}

// The rest of `ready`, read from the database after the session was
// registered: whatever changes after these reads reaches the session as an
// event, queued behind `ready`.
void read_ready(Hub& hub, events::Ready& ready, const Login& login, const db::UserRow& row) {
  const std::string& user = login.user_id;
  for (auto& c : or_empty(db::channels(hub.db), "couldn't list the channels for a login")) {
    if (db::channel_viewer_rule(c, ready.me.role, ready.me.roles)) ready.channels.push_back(std::move(c));
  }
  ready.server = trim_for(server_info(hub), row.role == records::MemberRole::owner ? Viewer::owner : Viewer::member);
  ready.roles = or_empty(db::roles(hub.db), "couldn't list the roles for a login");
  ready.features.assign(kFeatures.begin(), kFeatures.end());
  ready.dms = or_empty(db::dm_list(hub.db, user), "couldn't list the direct messages for a login");
  ready.relations = db::related_users(hub.db, user);
  if (login.cap_groups) ready.groups = or_empty(db::groups_of(hub.db, user), "couldn't list the groups for a login");
}

// A voice presence a login may report, taken under the hub state lock.
struct SeenVoice {
  records::VoiceParticipant view;
  bool in_private = false;  // a private voice channel of the community
};

// The presences the member may know about, as their audiences list them.
std::vector<SeenVoice> seen_voice(const HubState& state, const std::string& user) QEV_REQUIRES(hub_state_held) {
  std::vector<SeenVoice> voice;
  for (const auto& [number, p] : state.participants) {
    if (!p.audience || std::find(p.audience->begin(), p.audience->end(), user) != p.audience->end()) {
      voice.push_back({voice_view(p), !p.is_call && p.audience.has_value()});
    }
  }
  return voice;
}

// `ready`'s voice presences. A private voice channel's only where the
// member sees the channel now, whatever the audience a presence took when
// it joined lists; a call's as its audience lists it, since no call is
// among the channels.
void add_voice(events::Ready& ready, std::vector<SeenVoice> voice) {
  for (SeenVoice& v : voice) {
    const bool sees = !v.in_private || std::any_of(ready.channels.begin(), ready.channels.end(), [&](const auto& c) {
      return c.id == v.view.channel_id;
    });
    if (sees) ready.voice.push_back(std::move(v.view));
  }
}

// A kick or ban stored after the login read the member, and over before
// its session registered, found no session of the login's to mark: the
// member is read again now that the session is registered, and the
// session taken out when she is no member. A removal not over by then
// refused the registration, or finds the session and marks it.
Status still_a_member(Hub& hub, const Login& login) {
  const auto again = db::user(hub.db, login.user_id);
  if (again && !again->banned) return {};
  StateLock state(hub.state);
  state->sessions.erase(login.session);
  if (!again && !again.error().is(Code::not_found)) return fail(Error(Code::internal, again.error().chain()));
  return fail(not_a_member());
}

}  // namespace

Status log_in(Hub& hub, Login login) {
  const std::string& user = login.user_id;
  const auto row = db::user(hub.db, user);
  if (!row && !row.error().is(Code::not_found)) {
    log::warn(kTarget, "couldn't read a member logging in", {{"error", row.error().chain()}});
    return fail(Error(Code::internal, row.error().chain()));
  }
  if (!row || row->banned) return fail(not_a_member());
  if (hub.after_login_read) hub.after_login_read();

  // Under the hub state lock, memory work only: the registration and the
  // presence of everyone and the voice presences as they are at this
  // moment.
  OnlineView seen;
  std::vector<SeenVoice> voice;
  bool tell_others = false;
  {
    StateLock state(hub.state);
    const std::size_t sessions = session_count(*state, user);
    if (sessions >= kMaxSessionsPerMember) {
      return fail(Error(Code::rate_limited, "You're connected from too many places at once."));
    }
    // A removal under way has marked the sessions it found; one registered
    // now would escape the mark, and act after the removal lands.
    if (state->removing.contains(user)) return fail(not_a_member());
    tell_others = sessions == 0 || all_sessions_idle(*state, user);

    // Until `ready` is queued, whatever is sent to the session waits behind
    // the place kept for it.
    login.outbox.hold();
    Session session;
    session.user_id = user;
    session.conn = login.conn;
    session.outbox = login.outbox;
    session.relay_voice = login.relay_voice;
    session.cap_groups = login.cap_groups;
    session.cap_video_feedback = login.cap_video_feedback;
    session.cap_move = login.cap_move;
    session.level = login.level;
    state->sessions.insert_or_assign(login.session, std::move(session));

    seen = state->sessions.online();
    voice = seen_voice(*state, user);
  }
  if (auto member = still_a_member(hub, login); !member) return member;
  load_facts(hub, login.session, user);

  // Presence is looked up in the view as it stands; only once the changes
  // have piled up is the list put together, for later logins to start from.
  const OnlineLookup online(seen);
  std::shared_ptr<const OnlineMembers> resolved;
  if (seen.worth_resolving()) resolved = std::make_shared<const OnlineMembers>(seen.resolve());

  // The member list read after the registration: a member who joins later
  // is announced to this session, behind `ready`.
  hub.members.refresh();
  const std::shared_ptr<const MemberSnapshot> members = hub.members.snapshot();
  const DirectoryEntry* known = members ? members->find(user) : nullptr;
  const std::int64_t now_ms = hub.clock->unix_ms();

  // What the others are told once `ready` is queued, made before the hub
  // state lock: the member online and not idle (this session is active), on
  // do-not-disturb as its other sessions say.
  Frame upserted[2];
  if (tell_others) {
    for (const bool dnd : {false, true}) {
      records::MemberInfo m = me_without_presence(known, user, now_ms);
      m.online = true;
      m.dnd = dnd;
      upserted[dnd] = encode_event(events::MemberUpserted{std::move(m)});
    }
  }

  events::Ready ready;
  if (known) {
    ready.me = known->view(online.find(user));
  } else {
    ready.me = me_without_presence(nullptr, user, now_ms);
    ready.me.online = true;
  }
  read_ready(hub, ready, login, *row);
  add_voice(ready, std::move(voice));
  const Frame frame = encode_ready(ready, members.get(), online, login.request_id, user);

  quic::PostBatch batch;
  StateLock state(hub.state);
  if (resolved) state->sessions.keep_online(seen, std::move(resolved));
  if (!login.outbox.release(frame)) {
    // Nobody was told of the session yet, and without `ready` nobody may
    // see it: it goes without a word.
    state->sessions.erase(login.session);
    return fail(Error(Code::internal, frame_size(frame) > kMaxFrame ? "That reply was too big to send."
                                                                     : "That reply couldn't be sent."));
  }
  // The others hear of the member once its `ready` is queued, unless it was
  // removed meanwhile. A member the directory does not know yet shows as
  // the list's stand-in does: online, no other flag.
  const auto it = state->sessions.find(login.session);
  if (tell_others && it != state->sessions.end() && !it->second.removed) {
    broadcast_presence_locked(*state, upserted[known && any_session_dnd(*state, user) ? 1 : 0], login.session);
  }
  return {};
}

Error not_a_member() { return Error(Code::banned, "You are not a member of this server."); }

void session_ended(Hub& hub, SessionId id) {
  std::string user;
  bool last = false;
  hub.members.refresh();
  const Instant now = hub.clock->now();
  {
    quic::PostBatch batch;
    StateLock state(hub.state);
    const auto it = state->sessions.find(id);
    if (it == state->sessions.end()) return;
    if (it->second.voice) remove_participant(*state, *it->second.voice, now);
    user = it->second.user_id;
    const bool idle_before = all_sessions_idle(*state, user);
    const bool dnd_before = any_session_dnd(*state, user);
    state->sessions.erase(it);
    last = !has_session(*state, user);
    if (last || idle_before != all_sessions_idle(*state, user) || dnd_before != any_session_dnd(*state, user)) {
      if (auto view = member_view(hub.members, *state, user)) {
        broadcast_presence_locked(*state, encode_event(events::MemberUpserted{std::move(*view)}));
      }
    }
  }
  if (last) member_gone(hub, user);
}

namespace {

// One removal of the member fewer under way; gives how many remain.
int end_removing(HubState& state, std::string_view user) QEV_REQUIRES(hub_state_held) {
  const auto it = state.removing.find(std::string(user));
  if (it == state.removing.end()) return 0;
  if (--it->second > 0) return it->second;
  state.removing.erase(it);
  return 0;
}

// Takes the member out of voice, tells her sessions and everyone, seals her
// outboxes and gives the connections to close: the removal, stored.
std::vector<std::shared_ptr<Link>> tell_removed(Hub& hub, std::string_view user, std::string_view reason) {
  const Frame kicked = encode_event(events::Kicked{std::string(reason)});
  const Frame removed = encode_event(events::MemberRemoved{std::string(user)});
  const Instant now = hub.clock->now();
  std::vector<std::shared_ptr<Link>> closing;
  // A voice join holds the admission from its reads until its presence is
  // in: one in flight put its presence in before the mark and is taken out
  // below, or finds the session marked and is refused.
  VoiceAdmission::Hold admitting(hub.voice_admission);
  quic::PostBatch batch;
  StateLock state(hub.state);
  end_removing(*state, user);
  const auto of_member = state->sessions.of(user);
  const std::vector<SessionId> theirs(of_member.begin(), of_member.end());
  // Out of voice first: every session of the member hears of the voice
  // presences that go before it hears it was kicked, and of no voice after.
  for (SessionId id : theirs) {
    if (const auto voice = state->sessions.at(id).voice) remove_participant(*state, *voice, now);
  }
  for (SessionId id : theirs) {
    Session& s = state->sessions.at(id);
    s.removed = true;
    send_frame(s.outbox, kicked);
    closing.push_back(s.conn);
  }
  // A private voice channel's presences took their audience when they
  // joined: the member sees none of them from here on, and a return with
  // rights of its own is heard of when those rights are given. A call's
  // audience is its conversation's, which a removal leaves as it is: a
  // member back by an invite is in her direct messages again.
  for (auto& [number, p] : state->participants) {
    if (!p.is_call && p.audience) std::erase(*p.audience, user);
  }
  broadcast_locked(*state, removed);
  // member_removed was the last she hears of the community: in the window
  // her sessions get only the answers to what they asked.
  for (SessionId id : theirs) state->sessions.at(id).outbox.seal();
  return closing;
}

// One removal from its mark to its end. Held by the work that will land
// it: the standings' waits, then the posted work; a wait for the warning
// holds it weakly.
class RemovalRun : public std::enable_shared_from_this<RemovalRun> {
 public:
  RemovalRun(std::shared_ptr<Hub> hub, Removal removal) : hub_(std::move(hub)), removal_(std::move(removal)) {}
  RemovalRun(const RemovalRun&) = delete;
  RemovalRun& operator=(const RemovalRun&) = delete;
  // Work dropped unrun (the runtime stopped) still answers the remover.
  ~RemovalRun() {
    if (removal_.done) removal_.done(fail(Error("the removal was called off")));
  }

  // Marks the member's sessions and waits for their acts: each one's wait
  // counts one, and this call one more, so that nothing lands before every
  // wait is set.
  void start() {
    std::vector<std::shared_ptr<Standing>> marked;
    {
      StateLock state(hub_->state);
      ++state->removing[removal_.user];
      for (SessionId id : state->sessions.of(removal_.user)) {
        const auto& standing = state->sessions.at(id).standing;
        standing->mark();
        marked.push_back(standing);
      }
    }
    marked_.assign(marked.begin(), marked.end());
    waiting_.store(marked.size() + 1, std::memory_order_release);
    for (const auto& standing : marked) standing->when_idle([self = shared_from_this()] { self->one_idle(); });
    one_idle();
    if (started_.load(std::memory_order_acquire)) return;
    hub_->clock->after(kRemovalWait, [weak = weak_from_this()] {
      const auto self = weak.lock();
      if (!self || self->started_.load(std::memory_order_acquire)) return;
      log::warn(kTarget, "still waiting for a removed member's request to end", {{"user", self->removal_.user}});
    });
  }

 private:
  // One more of the waits is over; after the last, the removal lands on
  // the work posted for it, never on the thread that ended the last act.
  void one_idle() {
    if (waiting_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    started_.store(true, std::memory_order_release);
    removal_.post([self = shared_from_this()] { self->land(); });
  }

  // In a fresh act of the remover: stored, then told, then answered. A
  // remover removed meanwhile removes no one; a store that refuses (what
  // the remover was allowed changed while the removal waited), fails or
  // finds nothing to do (a kick of a member banned meanwhile) tells no one.
  void land() {
    const Standing::Act act = removal_.remover->act();
    Result<db::Removed> stored = act ? removal_.store() : Result<db::Removed>(fail(not_a_member()));
    if (!stored || *stored != db::Removed::stored) {
      take_back();
      finish(std::move(stored));
      return;
    }
    // The closes wait kRemovedCloseDelay on the hub clock, set with no lock
    // held.
    for (auto& conn : tell_removed(*hub_, removal_.user, removal_.reason)) close_removed(*hub_, std::move(conn));
    finish(std::move(stored));
  }

  // A removal that did not land takes back its own marks; what another
  // removal marked, told or sealed stays.
  void take_back() {
    StateLock state(hub_->state);
    end_removing(*state, removal_.user);
    for (const auto& weak : marked_) {
      if (const auto standing = weak.lock()) standing->unmark();
    }
  }

  void finish(Result<db::Removed> outcome) { std::exchange(removal_.done, nullptr)(std::move(outcome)); }

  const std::shared_ptr<Hub> hub_;
  Removal removal_;
  // Weakly: a standing holds this run while it waits.
  std::vector<std::weak_ptr<Standing>> marked_;
  std::atomic<std::size_t> waiting_{0};
  std::atomic<bool> started_{false};
};

}  // namespace

void remove_member(std::shared_ptr<Hub> hub, Removal removal) {
  // The one rule of a removal: nothing the member asked for takes effect
  // after it. Every act of a session (a request's handling, a vanity
  // claim's store, a request the casino serves, a file's read or store)
  // runs in the session's standing. The removal first marks every session
  // of the member, and keeps new ones from registering, so that each act
  // that begins from here on is refused; only once the acts that began
  // before have ended, however long they run, does it store the removal and
  // tell anyone. An act under way at the mark therefore lands before the
  // removal, as the member's last, and none lands after it; the request
  // path pays two atomic operations on the session's own counter for this.
  // Nothing waits on a thread meanwhile: the last act's end posts the rest.
  std::make_shared<RemovalRun>(std::move(hub), std::move(removal))->start();
}

std::shared_ptr<Standing> standing_of(Hub& hub, SessionId session) {
  StateLock state(hub.state);
  const auto it = state->sessions.find(session);
  if (it == state->sessions.end()) return std::make_shared<Standing>();
  return it->second.standing;
}

void close_removed(Hub& hub, std::shared_ptr<Link> conn) {
  if (!conn) return;
  hub.clock->after(kRemovedCloseDelay, [conn = std::move(conn)] { conn->close(kRemovedCode, kRemovedReason); });
}

}  // namespace qev::hub
