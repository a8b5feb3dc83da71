// The dispatcher's arms of friends and blocks: asking, accepting, removing
// a friendship or a request, blocking and unblocking. After every change
// that passes its checks both people learn where they stand now
// (`relation_updated`, each from its own side, read fresh from the
// database).
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstdint>
#include <string_view>

#include "proto/requests/members.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

// The most friend requests a member may have waiting.
inline constexpr std::int64_t kMaxOutgoingRequests = 200;

// Sends `relation_updated` to every session of both members, each with the
// relation as that member sees it now.
void notify_relation(Context& cx, std::string_view other);

Reply friend_request(Context& cx, const requests::FriendRequest& r);
Reply friend_accept(Context& cx, const requests::FriendAccept& r);
Reply friend_remove(Context& cx, const requests::FriendRemove& r);
Reply block(Context& cx, const requests::Block& r);
Reply unblock(Context& cx, const requests::Unblock& r);

}  // namespace qev::conn
