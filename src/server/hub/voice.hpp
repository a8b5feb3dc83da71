// Voice channels and calls: who is in voice where, with which flags and
// end-to-end keys, and the roster events that tell the right members about
// it (`voice_ready` to the joiner, `voice_upserted`, `voice_removed`).
//
// A member joins either a voice channel of the community or the call of a
// direct message or group it belongs to. It is in voice at most once: a join
// elsewhere, or from another device, moves it (the old presence is removed
// first, and `voice_ready` carries the flags it had as "before"). Each
// presence signs its end-to-end session key for the channel with the
// member's identity key; the hub checks the signature and relays the keys
// that participants wrap for each other within one channel.
//
// Who hears about a presence (its audience): everyone for a public voice
// channel, the members who can see a private one, the conversation's
// members for a call.
//
// Thread safety: every operation but voice_join makes its database reads,
// if any, first and then takes the hub state lock once, holding it to the
// end, including the events it queues. voice_join takes it twice: after
// reading the place, to find the joining session, and after the member's
// own checks, to find the session again and put its presence in. A join
// holds the hub's voice admission from its first read until its presence is
// in; after_block, channel_deleted and group_call_changed hold it too, each
// called once its change is stored, so that a join either reads the change
// or is in place when the change is applied (voice_admission.hpp); so does
// remove_member (login.hpp), so that a join finds its session marked
// removed or is in place when the member is removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "proto/events.hpp"
#include "proto/requests/keys.hpp"
#include "server/hub/ids.hpp"

namespace qev::hub {

class Hub;

// Wrapped keys larger than these are dropped.
inline constexpr std::size_t kMaxKeyNonce = 32;
inline constexpr std::size_t kMaxKeyCiphertext = 256;

// Puts the session in voice in the channel or call `channel_id` with its
// end-to-end key `e2ee_pub` (32 bytes) and its signature `e2ee_sig` (64
// bytes) as unpadded base64url; deafening mutes too. Answers `voice_ready`
// with the new voice number, everyone in the channel and the flags of the
// member's last presence of the past 900 s. Refusals, none of which changes
// anything:
//   not_found    "No such voice channel."  no voice channel or conversation of that id,
//                                          one the member cannot see or is not in, or a
//                                          group call from a session that knows no groups
//   unauthorized "not logged in"           the session is unknown
//   banned       "You are not a member of this server."  the session's member
//                                          was kicked or banned (remove_member)
//   forbidden    "Bots can't join voice channels."
//   forbidden    "You can't call this person."  a direct message with a block between them
//   bad_request  "bad E2EE key"            key or signature of the wrong shape
//   bad_request  "E2EE key signature is invalid"
//   internal     the database could not say who may join
[[nodiscard]] Result<events::VoiceReady> voice_join(Hub& hub, SessionId session, std::int64_t channel_id,
                                                    std::string_view e2ee_pub, std::string_view e2ee_sig,
                                                    bool self_mute, bool self_deaf);

// Takes the session out of voice; nothing when it is not in voice.
void voice_leave(Hub& hub, SessionId session);

// Sets the session's own flags (deafening mutes too) and announces the
// presence, also when nothing changed. Refusals:
//   bad_request "not in a voice channel"  the session is unknown or not in voice
//   bad_request "not in voice"            its presence is gone
[[nodiscard]] Status voice_state(Hub& hub, SessionId session, bool self_mute, bool self_deaf);

// Hands each wrapped key to the participant it names, as `e2ee_key` from the
// sender's voice number: the first key for a number wins; keys for the
// sender itself, for someone outside its channel or call, or too large are
// dropped without a word. Refusal: bad_request "not in voice".
[[nodiscard]] Status voice_e2ee_keys(Hub& hub, SessionId session, std::uint16_t epoch,
                                     std::span<const requests::WrappedKey> keys);

// The channel or call the session is in voice in.
std::optional<std::int64_t> voice_channel_of(Hub& hub, SessionId session);
// The members in voice in that channel or call.
std::set<std::string> voice_members_of(Hub& hub, std::int64_t channel_id);

// How long a member counts as having just left a call.
inline constexpr std::chrono::seconds kJustLeft{60};
// Whether the member left the voice of that channel or call less than
// kJustLeft ago: a ring that says it carries on from that call is believed.
bool left_recently(Hub& hub, std::string_view user, std::int64_t channel_id);
// The same question asked by the ring that carries on: the hub keeps no
// rings of its own, so a member counts as still being rung in a call it left
// less than kJustLeft ago.
bool is_ringing(Hub& hub, std::string_view user, std::int64_t channel_id);

// After a block between the two is stored: a direct-message call between
// them ends for both.
void after_block(Hub& hub, std::string_view a, std::string_view b);

// After a channel's row is deleted: everyone in its voice leaves. Called
// after the deletion, not before it, so that a join admitted between the
// two cannot stay in a channel that is gone.
void channel_deleted(Hub& hub, std::int64_t channel_id);

// After a group's membership changed and is stored: reads the group as it
// now stands; `removed` and anyone no longer among its members leave its
// call, and the others' audience becomes its members, who hear of each of
// them again. A group that is gone empties its call. Gives the group read,
// for the caller's own events. Errors: Code::not_found when the group is
// gone; the database's, and the call is left as it was.
[[nodiscard]] Result<records::GroupInfo> group_call_changed(Hub& hub, std::int64_t channel_id,
                                                            std::optional<std::string_view> removed);

}  // namespace qev::hub
