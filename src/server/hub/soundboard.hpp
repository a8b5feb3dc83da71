// The soundboard: a member in voice plays one of the community's sounds to
// everyone in its voice channel or call (`sound_played`). The request
// handler charges the soundboard's rate limit, looks the sound up and caps
// its volume first.
//
// Thread safety: takes the hub state lock once and queues while it holds it.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "server/hub/ids.hpp"

namespace qev::hub {

class Hub;

// Plays the sound to every presence in the player's channel or call, the
// player's included. Refusals:
//   bad_request "Join a voice channel to play sounds."  the session is not in voice
//   forbidden   "A moderator muted you here, so your sounds don't play."
[[nodiscard]] Status play_sound(Hub& hub, SessionId session, std::string_view sound, std::string_view name,
                                std::string_view emoji, float volume);

}  // namespace qev::hub
