/*
 * Relays one sound from a session in voice to every presence sharing its channel, under a single
 * hold of the hub state lock: it resolves the session to its presence, refuses or encodes one
 * frame, then queues that frame to each.
 */
#include "server/hub/soundboard.hpp"

#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"

namespace qev::hub {

Status play_sound(Hub& hub, SessionId session, std::string_view sound, std::string_view name, std::string_view emoji,
                  float volume) {
  // Declared before the lock, so it is destroyed after it, once the state is free again.
  quic::PostBatch batch;
  StateLock state(hub.state);
  const auto s = state->sessions.find(session);
  // An unknown session, one without a voice number and a number with no presence all end at the
  // same refusal.
  const auto p = s == state->sessions.end() || !s->second.voice ? state->participants.end()
                                                                : state->participants.find(*s->second.voice);
  if (p == state->participants.end()) return fail(Error(Code::bad_request, "Join a voice channel to play sounds."));
  const Participant& player = p->second;
  if (player.server_mute || player.server_deaf) {
    return fail(Error(Code::forbidden, "A moderator muted you here, so your sounds don't play."));
  }
  const Frame frame = encode_event(events::SoundPlayed{value(player.session), player.channel_id, std::string(sound),
                                                       std::string(name), std::string(emoji), volume});
  for (const auto& [number, other] : state->participants) {
    if (other.channel_id == player.channel_id) send_frame(other.outbox, frame);
  }
  return {};
}

}  // namespace qev::hub
