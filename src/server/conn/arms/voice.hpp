// The dispatcher's arms of voice and video control: joining and leaving a
// voice channel or call, one's own mute and deafen flags, publishing and
// withdrawing tracks, watching another participant's video and asking for a
// keyframe. The hub's presence state holds all of it, keyed by the session,
// so each arm hands its fields to one hub operation and answers with what
// that operation answers (its refusals unchanged).
//
// Thread safety: each runs inside its request.
#pragma once

#include "proto/requests/voice.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

Reply voice_join(Context& cx, const requests::VoiceJoin& r);
Reply voice_leave(Context& cx, const requests::VoiceLeave& r);
Reply voice_state(Context& cx, const requests::VoiceState& r);
Reply publish(Context& cx, const requests::Publish& r);
Reply unpublish(Context& cx, const requests::Unpublish& r);
Reply subscribe(Context& cx, const requests::Subscribe& r);
Reply unsubscribe(Context& cx, const requests::Unsubscribe& r);
Reply request_keyframe(Context& cx, const requests::RequestKeyframe& r);

}  // namespace qev::conn
