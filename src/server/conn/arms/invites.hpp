// The dispatcher's arms of invites: making, listing and taking back invite
// links, switching short links on or off (the owner only), and one-time
// invites for bots. A new invite is listed at the home service while short
// links are on; its reply then goes through the listing task (request loop).
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "proto/requests/server.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

// Live invites one member may have made before a new one is refused.
inline constexpr std::int64_t kMaxLiveInvites = 25;
inline constexpr std::uint64_t kMaxInviteSeconds = 31'536'000;  // 365 days
inline constexpr std::int64_t kBotInviteLifetimeMs = 604'800'000;  // 7 days

// The event `invite_created` for the code, with its full link; the short
// link, its problem and the vanity are left for the listing task.
events::InviteCreated invite_created_event(hub::Hub& hub, std::string_view code,
                                           std::optional<std::int64_t> expires_at,
                                           std::optional<std::uint32_t> max_uses, std::uint32_t uses);

Reply create_invite(Context& cx, const requests::CreateInvite& r);
Reply list_invites(Context& cx, const requests::ListInvites& r);
Reply revoke_invite(Context& cx, const requests::RevokeInvite& r);
Reply set_short_links(Context& cx, const requests::SetShortLinks& r);
Reply create_bot_invite(Context& cx, const requests::CreateBotInvite& r);

}  // namespace qev::conn
