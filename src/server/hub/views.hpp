// What members see of the community now: the server view (ServerInfo) with
// its per-viewer trims, the AFK setting, the member view (MemberInfo) with
// presence, and who is online.
//
// Thread safety: server_info and afk_setting read only the database.
// member_view runs inside its caller's hold of the hub state lock (state
// lock first, database lock second); the others take the state lock
// themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "proto/records/community.hpp"
#include "server/hub/state_held.hpp"

namespace qev::hub {

class Hub;
struct HubState;
class MemberDirectory;

// The name a community shows before it has set one.
inline constexpr std::string_view kUnnamedServer = "Qev Server";

// The whole server view, from the settings and lists in the database. A
// setting that is absent or unreadable counts as absent; a count that
// cannot be read as 0.
records::ServerInfo server_info(Hub& hub);

// Who the server view is for: owners see the counts of new inbox entries;
// anyone without a member row also loses the GIF-service keys.
enum class Viewer : std::uint8_t { owner, member, stranger };

records::ServerInfo trim_for(records::ServerInfo info, Viewer viewer);

// The server view trimmed for the member. A row that cannot be read counts
// as no row.
records::ServerInfo server_info_for(Hub& hub, std::string_view user);

// Sends `server_updated` to every session, each with the view for its kind
// of viewer: at most three encodings, whatever the number of sessions.
void broadcast_server(Hub& hub);

// Moving idle members in voice to an AFK channel after some minutes.
struct AfkSetting {
  std::int64_t channel_id = 0;
  std::uint32_t minutes = 0;  // at least 1
  bool operator==(const AfkSetting&) const = default;
};

inline constexpr std::uint32_t kDefaultAfkMinutes = 30;

// The setting "afk": none when off. Without the setting, the first public
// voice channel named "afk" (white space trimmed, ASCII case ignored) with
// kDefaultAfkMinutes; "off" is off; otherwise "<channel id> <minutes>", the
// minutes defaulting to kDefaultAfkMinutes and 0 read as 1, and the channel
// must be a voice channel that is not private.
std::optional<AfkSetting> afk_setting(Hub& hub);

// The first of `channels` (in the database's order) that is a voice channel,
// not private, named "afk" in the sense above.
const records::ChannelInfo* first_afk_channel(std::span<const records::ChannelInfo> channels);

// The member with its presence from `state`, as the member directory has
// it (Hub::members); none when the member has no row or is banned. Reads no
// database: a caller that may follow a change to the member refreshes the
// directory first, before taking the hub state lock. REQUIRES: the caller
// holds the hub state lock that guards `state`.
std::optional<records::MemberInfo> member_view(const MemberDirectory& members, const HubState& state,
                                               std::string_view user) QEV_REQUIRES(hub_state_held);

// member_view under the hub state lock, taken and released here, with the
// directory refreshed first. Sends nothing.
std::optional<records::MemberInfo> current_member_view(Hub& hub, std::string_view user);

// The number of distinct members with a session.
std::size_t online_users(Hub& hub);
// Whether the member has a session.
bool is_online(Hub& hub, std::string_view user);

}  // namespace qev::hub
