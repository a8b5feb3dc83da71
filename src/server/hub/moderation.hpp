// Voice moderation: moderators mute or deafen a member in the community's
// voice channels, and move a member to another voice channel.
//
// Mute and deafen are two stored sets of member ids (the settings
// "server_muted" and "server_deafened", each a JSON array sorted by bytes),
// so they outlast leaving voice and restarts: a member in a set joins every
// voice channel muted or deafened. Calls are never moderated. A move is a
// request to the member's app (`move_to`), which then joins the channel
// like any join.
//
// The request handlers check the moderator's permissions and rank first.
//
// Thread safety: each operation reads and writes the database before it
// takes the hub state lock once. server_mute_deafen holds the hub's voice
// admission from its read of the setting to the presence's flag, which
// keeps two changes of one set from losing each other's member and a voice
// join from arriving with the set it read before the change
// (voice_admission.hpp).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "db/db.hpp"

namespace qev::hub {

class Hub;

enum class ServerFlag : std::uint8_t { mute = 0, deafen = 1 };

// The stored set of the flag: empty when the setting is missing or does not
// read as an array of texts. Errors: the database's.
[[nodiscard]] Result<std::set<std::string>> server_set(db::Db& db, ServerFlag flag);

// Adds the member to the flag's set (`on`) or takes it out, stores the set
// when it changed, and sets the flag of the member's presence in a voice
// channel (announcing it) when it differs. Refusal: internal with the
// database's text when the set cannot be read or stored; nothing changed
// then.
[[nodiscard]] Status server_mute_deafen(Hub& hub, ServerFlag flag, std::string_view user, bool on);

// Asks the member's app to move from the voice channel it is in to
// `channel_id` (`move_to` by the mover); nothing is sent when it is there
// already. Refusals:
//   not_found   "No such voice channel."  not a voice channel, or a private one the mover cannot see
//   forbidden   "They can't see that channel, so they can't be moved into it."
//   bad_request "They're not in a voice channel here."  (calls do not count)
//   bad_request "Their Qev is too old to be moved: once they update it, you can."
//   internal    the database could not say who can see the channel
[[nodiscard]] Status move_member(Hub& hub, std::string_view mover, std::string_view user,
                                 std::int64_t channel_id);

}  // namespace qev::hub
