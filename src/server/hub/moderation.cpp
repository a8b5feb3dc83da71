/*
 * Turns a moderator's mute, deafen or move into stored settings, live presence flags and frames to
 * clients. A mute or deafen rewrites one stored set and then brings the member's live voice
 * presence in line with it. A move changes no state here: it checks the channel and who can see
 * it, then queues a request to the session behind the member's presence. Both paths finish with
 * the database before they lock the hub state.
 */
#include "server/hub/moderation.hpp"

#include <algorithm>
#include <vector>

#include "base/log.hpp"
#include "db/channels.hpp"
#include "db/members.hpp"
#include "db/settings.hpp"
#include "proto/json/read.hpp"
#include "proto/json/writer.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/send.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

std::string_view key_of(ServerFlag flag) {
  return flag == ServerFlag::mute ? db::key::server_muted : db::key::server_deafened;
}

// Gives a reference so that the caller compares and assigns the same field.
bool& flag_of(Participant& p, ServerFlag flag) { return flag == ServerFlag::mute ? p.server_mute : p.server_deaf; }

// One answer for a missing channel, a channel of another kind and a private one hidden from the
// mover, so the refusal does not reveal which it was.
Error no_such_voice_channel() { return Error(Code::not_found, "No such voice channel."); }

}  // namespace

Result<std::set<std::string>> server_set(db::Db& db, ServerFlag flag) {
  auto stored = db::meta_read(db, key_of(flag));
  if (!stored) return fail(std::move(stored).error());
  std::set<std::string> members;
  if (!*stored) return members;
  // Text that does not parse leaves the set empty instead of failing, and repeated ids collapse
  // into one.
  if (auto ids = json::read_text<std::vector<std::string>>(**stored)) {
    members.insert(std::make_move_iterator(ids->begin()), std::make_move_iterator(ids->end()));
  }
  return members;
}

namespace {

// Sets the flag of the member's presence in a voice channel, announcing it.
void apply_server_flag(HubState& state, ServerFlag flag, std::string_view user, bool on) QEV_REQUIRES(hub_state_held) {
  for (auto& [number, p] : state.participants) {
    // A presence that already has the flag is skipped, so repeating a request announces nothing.
    if (p.is_call || p.user_id != user || flag_of(p, flag) == on) continue;
    flag_of(p, flag) = on;
    broadcast_voice(state, p.audience, events::VoiceUpserted{voice_view(p)});
  }
}

}  // namespace

Status server_mute_deafen(Hub& hub, ServerFlag flag, std::string_view user, bool on) {
  // Held from the read of the set to the presence's flag: two changes of
  // one set keep each other's member, and a join between them waits.
  VoiceAdmission::Hold admitting(hub.voice_admission);
  auto set = server_set(hub.db, flag);
  if (!set) return fail(Error(Code::internal, set.error().chain()));
  hub.voice_admission.after_read();
  // True only when membership really changed: muting "b" in {"a", "b"} inserts nothing, so nothing
  // is stored.
  const bool changed = on ? set->insert(std::string(user)).second : set->erase(std::string(user)) > 0;
  if (changed) {
    // A std::set of text is in byte order, as the stored array must be.
    const std::vector<std::string> sorted(set->begin(), set->end());
    // A failed store returns before the live flag is touched, so presence never shows a change the
    // database lacks.
    if (auto stored = db::meta_set(hub.db, key_of(flag), json::to_json(sorted)); !stored) {
      return fail(Error(Code::internal, stored.error().chain()));
    }
  }
  StateLock state(hub.state);
  // Runs even when the set did not change, which corrects a presence that differs from the stored
  // set.
  apply_server_flag(*state, flag, user, on);
  return {};
}

Status move_member(Hub& hub, std::string_view mover, std::string_view user, std::int64_t channel_id) {
  auto channel = db::channel(hub.db, channel_id);
  if (!channel) {
    if (channel.error().is(Code::not_found)) return fail(no_such_voice_channel());
    return fail(Error(Code::internal, channel.error().chain()));
  }
  if (channel->kind != records::ChannelKind::voice) return fail(no_such_voice_channel());
  if (channel->private_) {
    auto viewers = db::channel_viewers(hub.db, *channel);
    if (!viewers) return fail(Error(Code::internal, viewers.error().chain()));
    const auto sees = [&](std::string_view who) {
      return std::find(viewers->begin(), viewers->end(), who) != viewers->end();
    };
    // The mover is checked before the member: the forbidden answer below admits that the channel
    // exists, so only someone who can see it may get it.
    if (!sees(mover)) return fail(no_such_voice_channel());
    if (!sees(user)) return fail(Error(Code::forbidden, "They can't see that channel, so they can't be moved into it."));
  }

  StateLock state(hub.state);
  const auto p = std::find_if(state->participants.begin(), state->participants.end(),
                              [&](const auto& entry) { return !entry.second.is_call && entry.second.user_id == user; });
  if (p == state->participants.end()) return fail(Error(Code::bad_request, "They're not in a voice channel here."));
  // Comes before the session check, so a member already there counts as success whatever their app
  // supports.
  if (p->second.channel_id == channel_id) return {};
  const auto s = state->sessions.find(p->second.hub_session);
  if (s == state->sessions.end() || !s->second.cap_move) {
    return fail(Error(Code::bad_request, "Their Qev is too old to be moved: once they update it, you can."));
  }
  // Success means the request was handed to the queue, not that the member has moved: their
  // presence still names the old channel.
  send_frame(p->second.outbox, encode_event(events::MoveTo{channel_id, std::string(mover)}));
  log::debug(kTarget, "moved someone in voice", {{"channel_id", channel_id}});
  return {};
}

}  // namespace qev::hub
