#include "server/hub/voice.hpp"

#include <algorithm>
#include <unordered_set>

#include "base/log.hpp"
#include "db/dms.hpp"
#include "db/members.hpp"
#include "db/relations.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/login.hpp"
#include "server/hub/moderation.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/send.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

Error no_such_channel() { return Error(Code::not_found, "No such voice channel."); }
Error unreadable(const Error& why) { return Error(Code::internal, why.chain()); }

// Where a join goes, as the database tells it before the state lock.
struct Place {
  bool is_call = false;
  std::optional<db::DmPair> dm;  // a direct message's two members
  std::optional<std::vector<std::string>> audience;
};

Result<Place> place_of(db::Db& db, std::int64_t channel_id) {
  auto conversation = resolve_conversation(db, channel_id);
  if (!conversation) {
    if (conversation.error().is(Code::not_found)) return fail(no_such_channel());
    return fail(unreadable(conversation.error()));
  }
  Place place;
  if (const records::ChannelInfo* channel = conversation->channel()) {
    if (channel->kind != records::ChannelKind::voice) return fail(no_such_channel());
    if (!channel->private_) return place;
  } else {
    place.is_call = true;
    if (const db::DmPair* pair = conversation->dm()) place.dm = *pair;
  }
  auto readers = reader_ids(db, *conversation);
  if (!readers) return fail(unreadable(readers.error()));
  place.audience = std::move(*readers);
  return place;
}

bool listed(const std::vector<std::string>& members, std::string_view user) {
  return std::find(members.begin(), members.end(), user) != members.end();
}

// Every presence that `leaves` picks leaves voice.
void remove_where(HubState& state, Instant now, const auto& leaves) QEV_REQUIRES(hub_state_held) {
  std::vector<VoiceNumber> leaving;
  for (const auto& [number, p] : state.participants) {
    if (leaves(p)) leaving.push_back(number);
  }
  for (VoiceNumber n : leaving) remove_participant(state, n, now);
}

// The next voice number that names no presence. Only once the counter has
// wrapped can it come round to a number still in voice; handing that out
// again would replace the long presence and leave its session pointing at
// someone else's.
VoiceNumber free_voice_number(const HubState& state, const auto& take_number) QEV_REQUIRES(hub_state_held) {
  for (;;) {
    const VoiceNumber n = take_number();
    if (!state.participants.contains(n)) return n;
  }
}

// The joining session as the hub knows it.
struct Joiner {
  std::string user;
  bool cap_groups = false;
};

std::optional<Joiner> joiner(const HubState& state, SessionId session) QEV_REQUIRES(hub_state_held) {
  const auto s = state.sessions.find(session);
  if (s == state.sessions.end()) return std::nullopt;
  return Joiner{s->second.user_id, s->second.cap_groups};
}

// What a join brings, checked before the state lock.
struct Admitted {
  std::string e2ee_pub;  // re-encoded
  std::string e2ee_sig;
  bool server_mute = false;
  bool server_deaf = false;
};

// Whether the member may join `place` with that key, in the order the
// refusals are documented: the member's row, the audience, groups, blocks,
// the key and its signature, then the moderators' sets.
Result<Admitted> admit(Hub& hub, const Place& place, const Joiner& joiner, std::int64_t channel_id,
                       std::string_view e2ee_pub, std::string_view e2ee_sig) {
  const std::string& user = joiner.user;
  if (const auto row = db::user(hub.db, user); row && row->bot) {
    return fail(Error(Code::forbidden, "Bots can't join voice channels."));
  }
  if (place.audience && !listed(*place.audience, user)) return fail(no_such_channel());
  if (place.is_call && !place.dm && !joiner.cap_groups) return fail(no_such_channel());
  if (place.dm) {
    const auto blocked = db::blocked_either(hub.db, place.dm->a, place.dm->b);
    if (!blocked) return fail(unreadable(blocked.error()));
    if (*blocked) return fail(Error(Code::forbidden, "You can't call this person."));
  }

  const auto key = encoding::key_bytes<32>(e2ee_pub);
  const auto sig = encoding::key_bytes<64>(e2ee_sig);
  if (!key || !sig) return fail(Error(Code::bad_request, "bad E2EE key"));
  if (!crypto::verify_session_key(user, static_cast<std::uint64_t>(channel_id), *key, *sig)) {
    return fail(Error(Code::bad_request, "E2EE key signature is invalid"));
  }

  // The moderators' sets are read before anything changes: a set that
  // cannot be read must neither let a muted member in unmuted nor leave the
  // member half moved.
  Admitted admitted{encoding::base64url_encode(*key), encoding::base64url_encode(*sig)};
  if (!place.is_call) {
    auto muted = server_set(hub.db, ServerFlag::mute);
    if (!muted) return fail(unreadable(muted.error()));
    auto deafened = server_set(hub.db, ServerFlag::deafen);
    if (!deafened) return fail(unreadable(deafened.error()));
    admitted.server_mute = muted->contains(user);
    admitted.server_deaf = deafened->contains(user);
  }
  return admitted;
}

// The presence goes in: the member's other presence leaves, `voice_ready`
// is made and the audience hears of it.
events::VoiceReady enter_voice(HubState& state, Session& me, SessionId session, std::int64_t channel_id,
                               Place& place, Admitted& admitted, bool self_mute, bool self_deaf, Instant now,
                               const auto& take_number) QEV_REQUIRES(hub_state_held) {
  const std::string user = me.user_id;
  remove_where(state, now, [&](const Participant& p) { return p.user_id == user; });

  std::optional<records::VoiceFlags> before;
  if (const auto kept = state.remembered_flags.find(user); kept != state.remembered_flags.end()) {
    if (now - kept->second.left_at < kRememberFlags) before = records::VoiceFlags{kept->second.self_mute, kept->second.self_deaf};
    state.remembered_flags.erase(kept);
  }

  const VoiceNumber number = free_voice_number(state, take_number);
  me.voice = number;
  if (me.relay_voice) me.relay_voice->store(value(number), std::memory_order_relaxed);

  Participant p;
  p.session = number;
  p.user_id = user;
  p.channel_id = channel_id;
  p.self_mute = self_mute || self_deaf;
  p.self_deaf = self_deaf;
  p.server_mute = admitted.server_mute;
  p.server_deaf = admitted.server_deaf;
  p.e2ee_pub = std::move(admitted.e2ee_pub);
  p.e2ee_sig = std::move(admitted.e2ee_sig);
  p.audience = std::move(place.audience);
  p.is_call = place.is_call;
  p.is_dm_call = place.dm.has_value();
  p.hub_session = session;
  p.outbox = me.outbox;
  p.conn = me.conn;
  p.wants_feedback = me.cap_video_feedback;
  const auto [inserted, fresh] = state.participants.emplace(number, std::move(p));
  broadcast_voice(state, inserted->second.audience, events::VoiceUpserted{voice_view(inserted->second)});

  events::VoiceReady ready{value(number), {}, before};
  for (const auto& [n, other] : state.participants) {
    if (other.channel_id == channel_id) ready.participants.push_back(voice_view(other));
  }
  return ready;
}

Error not_logged_in() { return Error(Code::unauthorized, "not logged in"); }

}  // namespace

Result<events::VoiceReady> voice_join(Hub& hub, SessionId session, std::int64_t channel_id, std::string_view e2ee_pub,
                                      std::string_view e2ee_sig, bool self_mute, bool self_deaf) {
  // From the first read of the place to the presence's arrival: a channel
  // made private, a group left, a block or a deletion stored meanwhile
  // applies its change after the presence is in, and finds it there.
  VoiceAdmission::Hold admitting(hub.voice_admission);
  auto read = place_of(hub.db, channel_id);
  if (!read) return fail(std::move(read).error());
  hub.voice_admission.after_read();
  std::optional<Joiner> who;
  {
    StateLock state(hub.state);
    who = joiner(*state, session);
  }
  if (!who) return fail(not_logged_in());

  auto admitted = admit(hub, *read, *who, channel_id, e2ee_pub, e2ee_sig);
  if (!admitted) return fail(std::move(admitted).error());

  const Instant now = hub.clock->now();
  const auto take_number = [&hub] { return hub.take_voice_number(); };
  StateLock state(hub.state);
  // A session that ended meanwhile is gone as it would have been a moment
  // earlier; its id is never reused, so the one found is the joiner's.
  const auto s = state->sessions.find(session);
  if (s == state->sessions.end()) return fail(not_logged_in());
  // A removed member's session is never in voice: this is the one place a
  // presence goes in, and remove_member, which marks the session before it
  // waits for the admission held here, takes out any presence that went in
  // before the mark.
  if (s->second.removed || s->second.standing->removed()) return fail(not_a_member());
  auto ready = enter_voice(*state, s->second, session, channel_id, *read, *admitted, self_mute, self_deaf, now,
                           take_number);
  log::debug(kTarget, "voice join", {{"session", ready.session}, {"channel_id", channel_id}});
  return ready;
}

void voice_leave(Hub& hub, SessionId session) {
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  const auto s = state->sessions.find(session);
  if (s != state->sessions.end() && s->second.voice) remove_participant(*state, *s->second.voice, now);
}

Status voice_state(Hub& hub, SessionId session, bool self_mute, bool self_deaf) {
  StateLock state(hub.state);
  const auto s = state->sessions.find(session);
  if (s == state->sessions.end() || !s->second.voice) {
    return fail(Error(Code::bad_request, "not in a voice channel"));
  }
  const auto p = state->participants.find(*s->second.voice);
  if (p == state->participants.end()) return fail(Error(Code::bad_request, "not in voice"));
  p->second.self_mute = self_mute || self_deaf;
  p->second.self_deaf = self_deaf;
  broadcast_voice(*state, p->second.audience, events::VoiceUpserted{voice_view(p->second)});
  return {};
}

Status voice_e2ee_keys(Hub& hub, SessionId session, std::uint16_t epoch, std::span<const requests::WrappedKey> keys) {
  StateLock state(hub.state);
  const auto s = state->sessions.find(session);
  if (s == state->sessions.end() || !s->second.voice) return fail(Error(Code::bad_request, "not in voice"));
  const auto me = state->participants.find(*s->second.voice);
  if (me == state->participants.end()) return fail(Error(Code::bad_request, "not in voice"));
  const VoiceNumber from = me->first;
  const std::int64_t channel = me->second.channel_id;

  std::unordered_set<std::uint32_t> seen;
  for (const requests::WrappedKey& key : keys) {
    if (key.to == value(from) || !seen.insert(key.to).second) continue;
    if (key.nonce.size() > kMaxKeyNonce || key.ct.size() > kMaxKeyCiphertext) continue;
    const auto to = state->participants.find(VoiceNumber{key.to});
    if (to == state->participants.end() || to->second.channel_id != channel) continue;
    send_frame(to->second.outbox, encode_event(events::E2eeKey{value(from), epoch, key.nonce, key.ct}));
  }
  return {};
}

std::optional<std::int64_t> voice_channel_of(Hub& hub, SessionId session) {
  StateLock state(hub.state);
  const auto s = state->sessions.find(session);
  if (s == state->sessions.end() || !s->second.voice) return std::nullopt;
  const auto p = state->participants.find(*s->second.voice);
  if (p == state->participants.end()) return std::nullopt;
  return p->second.channel_id;
}

std::set<std::string> voice_members_of(Hub& hub, std::int64_t channel_id) {
  std::set<std::string> members;
  StateLock state(hub.state);
  for (const auto& [n, p] : state->participants) {
    if (p.channel_id == channel_id) members.insert(p.user_id);
  }
  return members;
}

bool left_recently(Hub& hub, std::string_view user, std::int64_t channel_id) {
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  const auto left = state->recently_left.find(std::string(user));
  return left != state->recently_left.end() && left->second.channel_id == channel_id &&
         now - left->second.left_at < kJustLeft;
}

bool is_ringing(Hub& hub, std::string_view user, std::int64_t channel_id) {
  return left_recently(hub, user, channel_id);
}

void after_block(Hub& hub, std::string_view a, std::string_view b) {
  if (a == b) return;
  VoiceAdmission::Hold admitting(hub.voice_admission);
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  remove_where(*state, now, [&](const Participant& p) {
    return p.is_dm_call && p.audience && listed(*p.audience, a) && listed(*p.audience, b);
  });
}

void channel_deleted(Hub& hub, std::int64_t channel_id) {
  VoiceAdmission::Hold admitting(hub.voice_admission);
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  remove_where(*state, now, [&](const Participant& p) { return p.channel_id == channel_id; });
}

Result<records::GroupInfo> group_call_changed(Hub& hub, std::int64_t channel_id,
                                              std::optional<std::string_view> removed) {
  // The members are read under the admission too: of two changes of one
  // group, the one applied last has read the latest.
  VoiceAdmission::Hold admitting(hub.voice_admission);
  auto group = db::group(hub.db, channel_id);
  if (!group && !group.error().is(Code::not_found)) return group;
  const std::vector<std::string> audience = group ? group->members : std::vector<std::string>{};
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  // A member who is no longer in the group must not go on hearing its call,
  // whether or not the change named it.
  remove_where(*state, now, [&](const Participant& p) {
    return p.channel_id == channel_id && ((removed && p.user_id == *removed) || !listed(audience, p.user_id));
  });
  for (auto& [n, p] : state->participants) {
    if (p.channel_id != channel_id) continue;
    p.audience = audience;
    broadcast_voice(*state, p.audience, events::VoiceUpserted{voice_view(p)});
  }
  return group;
}

}  // namespace qev::hub
