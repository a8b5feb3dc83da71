/*
 * Keeps which media tracks each participant publishes and who watches them, and picks the
 * connections audio goes to. A participant's tracks and its subscribers are separate: subscribers
 * are kept by track id and then by the viewer's voice number, and refresh_viewers copies the
 * screen's into the track record that the audience sees. Whatever changes either one must
 * therefore refresh and broadcast under the same hold of the hub state lock. Keyframe requests
 * from new subscriptions and from viewers share one time per track, which limits how often the
 * publisher is asked.
 */
#include "server/hub/tracks.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "proto/media.hpp"
#include "server/hub/forwarder.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/roster.hpp"
#include "server/hub/send.hpp"

namespace qev::hub {
namespace {

// Serves both as a track id and as a media kind; valid_track makes the two numbers equal for
// published tracks.
constexpr std::uint8_t kScreenTrack = media::kScreen;

// The participant of a session in voice, or the refusal: `not_in_voice`
// when the session is unknown or has no voice number, "not in voice" when
// its number names nobody.
Result<Participant*> own_participant(HubState& state, SessionId session, std::string_view not_in_voice) {
  const auto s = state.sessions.find(session);
  if (s == state.sessions.end() || !s->second.voice) {
    return fail(Error(Code::bad_request, std::string(not_in_voice)));
  }
  const auto p = state.participants.find(*s->second.voice);
  if (p == state.participants.end()) return fail(Error(Code::bad_request, "not in voice"));
  return &p->second;
}

bool deafened(const Participant& p) { return p.self_deaf || p.server_deaf; }

}  // namespace

// The id must equal the number of the kind, so a screen can't be published under the camera's id,
// and code that looks up a track by id knows its kind.
bool valid_track(const records::TrackInfo& t) {
  return t.id >= 1 && t.id <= 3 && static_cast<std::uint8_t>(t.kind) == t.id && t.width <= 7680 &&
         t.height <= 4320 && t.fps <= 240;
}

Status publish_track(Hub& hub, SessionId session, records::TrackInfo track) {
  if (!valid_track(track)) return fail(Error(Code::bad_request, "invalid track"));
  StateLock state(hub.state);
  auto found = own_participant(*state, session, "not in a voice channel");
  if (!found) return fail(std::move(found).error());
  Participant& p = **found;
  // Removing the old entry first keeps at most one track for each id, so the lookups by id find
  // the current one. The subscribers aren't touched, and the people watching stay subscribed
  // through a change of size or rate.
  std::erase_if(p.tracks, [&](const records::TrackInfo& t) { return t.id == track.id; });
  track.viewers.clear();  // the server fills them
  p.tracks.push_back(std::move(track));
  std::sort(p.tracks.begin(), p.tracks.end(),
            [](const records::TrackInfo& a, const records::TrackInfo& b) { return a.id < b.id; });
  // The list was just cleared, so without this a replaced screen would be announced with no
  // viewers while people still watch it. The result doesn't matter here, as the broadcast follows
  // anyway.
  refresh_viewers(p);
  broadcast_voice(*state, p.audience, events::VoiceUpserted{voice_view(p)});
  return {};
}

Status unpublish_track(Hub& hub, SessionId session, std::uint8_t track) {
  StateLock state(hub.state);
  auto found = own_participant(*state, session, "not in a voice channel");
  if (!found) return fail(std::move(found).error());
  Participant& p = **found;
  // Drops the subscriptions, which closes their queues and lets the writers end. It happens even
  // when no such track is listed, but then nothing is broadcast.
  p.subscribers.erase(track);
  if (std::erase_if(p.tracks, [&](const records::TrackInfo& t) { return t.id == track; }) > 0) {
    broadcast_voice(*state, p.audience, events::VoiceUpserted{voice_view(p)});
  }
  return {};
}

Status subscribe_track(Hub& hub, SessionId viewer, VoiceNumber publisher, std::uint8_t track, bool subscribe) {
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  auto found = own_participant(*state, viewer, "join the voice channel first");
  if (!found) return fail(std::move(found).error());
  const Participant& me = **found;
  // The lookup by at() can't fail: own_participant found this session under the same hold of the
  // lock.
  const std::shared_ptr<Link> conn = state->sessions.at(viewer).conn;
  if (!conn) return fail(Error(Code::unauthorized, "not logged in"));

  const auto pub = state->participants.find(publisher);
  if (pub == state->participants.end()) return fail(Error(Code::not_found, "that person left"));
  Participant& p = pub->second;
  if (p.channel_id != me.channel_id) return fail(Error(Code::forbidden, "not in the same voice channel"));

  if (subscribe) {
    // Checked when subscribing only; stopping a track that isn't watched finds no entry and
    // changes nothing.
    if (track != media::kCamera && track != media::kScreen) {
      return fail(Error(Code::bad_request, "only video tracks can be subscribed"));
    }
    if (std::none_of(p.tracks.begin(), p.tracks.end(), [&](const records::TrackInfo& t) { return t.id == track; })) {
      return fail(Error(Code::not_found, "that stream has ended"));
    }
    // Creates the track's entry if needed, and the viewer is added right after. Together with the
    // removal of emptied entries below, this means that an entry has at least one viewer.
    auto& viewers = p.subscribers[track];
    // The key is the viewer's voice number, the same that request_keyframe looks up with
    // me->first. Someone already watching keeps the queue and forwarder they have, rather than
    // losing what is queued.
    if (!viewers.contains(me.session)) {
      viewers.emplace(me.session, open_subscription(conn, hub.clock, hub.switches.fair));
    }
    // Asked even for a viewer already there, so that it soon has a picture.
    p.keyframe_asks[track] = now;
    // Sent without regard to the interval, unlike ask_keyframe. The time noted above still counts
    // there, so a viewer's own request within the next 400 ms is dropped.
    send_frame(p.outbox, encode_event(events::KeyframeRequested{track}));
  } else if (const auto viewers = p.subscribers.find(track); viewers != p.subscribers.end()) {
    viewers->second.erase(me.session);
    if (viewers->second.empty()) p.subscribers.erase(viewers);
  }

  // True only when the screen's list changed, so camera subscriptions cause no broadcast, nor does
  // subscribing twice.
  if (refresh_viewers(p)) broadcast_voice(*state, p.audience, events::VoiceUpserted{voice_view(p)});
  return {};
}

Status request_keyframe(Hub& hub, SessionId viewer, VoiceNumber publisher, std::uint8_t track) {
  const Instant now = hub.clock->now();
  StateLock state(hub.state);
  const auto s = state->sessions.find(viewer);
  if (s == state->sessions.end() || !s->second.voice) return fail(Error(Code::bad_request, "not in voice"));
  const auto me = state->participants.find(*s->second.voice);
  const auto pub = state->participants.find(publisher);
  if (me == state->participants.end() || pub == state->participants.end() ||
      pub->second.channel_id != me->second.channel_id) {
    // A publisher who left or moved is no error: the request may simply have crossed with the
    // change.
    return {};
  }
  const auto viewers = pub->second.subscribers.find(track);
  if (viewers != pub->second.subscribers.end() && viewers->second.contains(me->first)) {
    ask_keyframe(pub->second, track, kViewerKeyframeInterval, now);
  }
  return {};
}

void ask_keyframe(Participant& publisher, std::uint8_t track, std::chrono::milliseconds interval, Instant now) {
  const auto last = publisher.keyframe_asks.find(track);
  // With an interval of 400 ms and a request sent at 1000, one at 1399 is dropped and one at 1400
  // goes out. A track never asked for is asked at once.
  const bool send = last == publisher.keyframe_asks.end() || !(now - last->second < interval);
  log::debug("qev_media", "kf_wanted",
             {{"ev", "kf_wanted"}, {"track", track}, {"sent", send}, {"every_ms", interval.count()}});
  if (!send) return;
  // Noted only when a request is sent. If dropped ones counted too, steady asking would push the
  // next keyframe off for good.
  publisher.keyframe_asks[track] = now;
  send_frame(publisher.outbox, encode_event(events::KeyframeRequested{track}));
}

bool refresh_viewers(Participant& participant) {
  std::vector<std::uint32_t> viewers;
  if (const auto subs = participant.subscribers.find(kScreenTrack); subs != participant.subscribers.end()) {
    for (const auto& [number, sub] : subs->second) viewers.push_back(value(number));  // ascending: a map
  }
  const auto screen = std::find_if(participant.tracks.begin(), participant.tracks.end(),
                                   [](const records::TrackInfo& t) { return t.id == kScreenTrack; });
  // Returns false without a published screen, even if subscribers are left, since there is no
  // record to write them to. The comparison relies on both lists being in ascending order.
  if (screen == participant.tracks.end() || screen->viewers == viewers) return false;
  screen->viewers = std::move(viewers);
  return true;
}

// Collects the connections under the lock and leaves the sending to the caller. `out` is emptied
// before any early return, so a reused vector never keeps earlier receivers.
void media_receivers(Hub& hub, VoiceNumber sender, std::uint8_t kind, std::vector<std::shared_ptr<Link>>& out) {
  out.clear();
  StateLock state(hub.state);
  const auto from = state->participants.find(sender);
  if (from == state->participants.end()) return;
  const Participant& p = from->second;
  // Silences the microphone and the screen's audio alike, while muting oneself stops the
  // microphone only.
  if (p.server_mute) return;
  if (kind == media::kMic) {
    if (p.self_mute || p.server_deaf) return;
    for (const auto& [number, other] : state->participants) {
      if (number != sender && other.channel_id == p.channel_id && !deafened(other)) out.push_back(other.conn);
    }
  } else if (kind == media::kScreenAudio) {
    // Goes by who watches the screen, not by subscribers of the audio track, which subscribe_track
    // doesn't allow. Both deafened states of a viewer are looked up now, so a change takes effect
    // with the next datagram.
    const auto viewers = p.subscribers.find(kScreenTrack);
    if (viewers == p.subscribers.end()) return;
    for (const auto& [number, sub] : viewers->second) {
      const auto viewer = state->participants.find(number);
      if (viewer != state->participants.end() && !deafened(viewer->second)) out.push_back(sub.conn);
    }
  }
}

}  // namespace qev::hub
