// Media tracks and subscriptions. A participant in voice sends its
// microphone as datagrams and may publish a camera (track 1), a screen
// (track 2) and the screen's audio (track 3). Other participants of the
// same channel or call subscribe to a video track by the publisher's voice
// number and the track id; the forwarder (forwarder.hpp) feeds them. Audio
// datagrams are routed here: the microphone to everyone in the channel who
// is not deafened, the screen's audio to the screen's viewers.
//
// Thread safety: every operation holds the hub state lock for its whole run
// and sends while it holds it; those taking a Participant run inside their
// caller's hold of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "proto/records/voice.hpp"
#include "server/hub/ids.hpp"

namespace qev::hub {

class Hub;
class Link;
struct Participant;

// How often a viewer's own requests may ask a publisher for a keyframe.
inline constexpr std::chrono::milliseconds kViewerKeyframeInterval{400};

// Whether a track may be published: id 1 to 3, the kind whose number is its
// id, at most 7680 x 4320 at 240 frames per second.
bool valid_track(const records::TrackInfo& track);

// Adds the session's track, or replaces the one with its id (keeping that
// one's viewers), and tells the participant's audience. Refusals:
//   bad_request "invalid track"            the track fails valid_track
//   bad_request "not in a voice channel"   the session is unknown or not in voice
//   bad_request "not in voice"             its presence is gone
[[nodiscard]] Status publish_track(Hub& hub, SessionId session, records::TrackInfo track);

// Removes the session's track with that id and its viewers; the audience
// hears of it when there was one. Refusals as publish_track (but the
// track's check).
[[nodiscard]] Status unpublish_track(Hub& hub, SessionId session, std::uint8_t track);

// Makes the viewer's session a viewer of the publisher's video track, or
// stops it (`subscribe` false). A subscription, new or not, asks the
// publisher for a keyframe at once; the screen's viewers are announced.
// Refusals:
//   bad_request  "join the voice channel first"         the viewer is unknown or not in voice
//   bad_request  "not in voice"                         the viewer's presence is gone
//   unauthorized "not logged in"                        the viewer's session has no connection
//   not_found    "that person left"                     no presence has the publisher's number
//   forbidden    "not in the same voice channel"        the publisher is elsewhere
//   bad_request  "only video tracks can be subscribed"  (subscribe) a track other than 1 or 2
//   not_found    "that stream has ended"                (subscribe) the publisher has no such track
[[nodiscard]] Status subscribe_track(Hub& hub, SessionId viewer, VoiceNumber publisher, std::uint8_t track,
                                     bool subscribe);

// A viewer asks the publisher for a keyframe of a track it watches, at most
// every kViewerKeyframeInterval; anything it does not watch is ignored.
// Refusal: bad_request "not in voice" when the session is unknown or not in
// voice.
[[nodiscard]] Status request_keyframe(Hub& hub, SessionId viewer, VoiceNumber publisher, std::uint8_t track);

// Sends `keyframe_requested` {track} to the publisher unless one for that
// track went less than `interval` before `now` (log event "kf_wanted").
void ask_keyframe(Participant& publisher, std::uint8_t track, std::chrono::milliseconds interval, Instant now);

// Sets the viewers of the participant's screen track to the voice numbers
// of its subscribers, ascending; true when they changed.
bool refresh_viewers(Participant& participant);

// Fills `out` (emptied first) with the connections that a datagram of kind
// `kind` from the presence `sender` goes to: a microphone datagram to the
// others of its channel or call who are not deafened, a screen-audio
// datagram to the screen's viewers who are not deafened; nothing from a
// sender who is server-muted, nor a microphone of one who is self-muted or
// server-deafened, nor video kinds.
void media_receivers(Hub& hub, VoiceNumber sender, std::uint8_t kind, std::vector<std::shared_ptr<Link>>& out);

}  // namespace qev::hub
