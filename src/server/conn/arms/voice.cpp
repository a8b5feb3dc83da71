/*
 * Passes voice and video requests to the hub under the caller's own session and turns the results
 * into replies. Nothing is checked or stored here, so the rules of joining, publishing and
 * watching have to be kept in the hub operations.
 */
#include "server/conn/arms/voice.hpp"

#include "server/hub/tracks.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

Reply answered(const Status& done) {
  if (!done) return hub_refusal(done.error());
  return ok();
}

// Wraps the number of the other participant, the one whose track is meant; the caller is always
// taken from cx.session, never from the request.
hub::VoiceNumber voice_number(std::uint32_t session) { return hub::VoiceNumber{session}; }

}  // namespace

Reply voice_join(Context& cx, const requests::VoiceJoin& r) {
  auto ready = hub::voice_join(cx.hub, cx.session.session, r.channel_id, r.e2ee_pub, r.e2ee_sig, r.self_mute,
                               r.self_deaf);
  if (!ready) return hub_refusal(ready.error());
  // The hub's result is itself the answer, so a successful join replies with that event instead of
  // a plain ok.
  return events::Event(std::move(*ready));
}

Reply voice_leave(Context& cx, const requests::VoiceLeave&) {
  // There is no result to look at, so leaving always answers ok.
  hub::voice_leave(cx.hub, cx.session.session);
  return ok();
}

Reply voice_state(Context& cx, const requests::VoiceState& r) {
  return answered(hub::voice_state(cx.hub, cx.session.session, r.self_mute, r.self_deaf));
}

Reply publish(Context& cx, const requests::Publish& r) {
  return answered(hub::publish_track(cx.hub, cx.session.session, r.track));
}

Reply unpublish(Context& cx, const requests::Unpublish& r) {
  return answered(hub::unpublish_track(cx.hub, cx.session.session, r.track));
}

Reply subscribe(Context& cx, const requests::Subscribe& r) {
  // Watching and stopping share one hub operation; the last argument is true to start and false to
  // stop.
  return answered(hub::subscribe_track(cx.hub, cx.session.session, voice_number(r.session), r.track, true));
}

Reply unsubscribe(Context& cx, const requests::Unsubscribe& r) {
  return answered(hub::subscribe_track(cx.hub, cx.session.session, voice_number(r.session), r.track, false));
}

Reply request_keyframe(Context& cx, const requests::RequestKeyframe& r) {
  return answered(hub::request_keyframe(cx.hub, cx.session.session, voice_number(r.session), r.track));
}

}  // namespace qev::conn
