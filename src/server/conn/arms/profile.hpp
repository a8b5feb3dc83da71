// The dispatcher's arms of presence, profile and the server's own settings:
// idle and do-not-disturb, the display name and avatar, the community's name
// and description, and the keep-alive ping. Every change ends with an event
// to every session.
//
// Thread safety: each runs inside its request.
#pragma once

#include "proto/requests/members.hpp"
#include "proto/requests/server.hpp"
#include "proto/requests/session.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

Reply set_idle(Context& cx, const requests::SetIdle& r);
Reply set_dnd(Context& cx, const requests::SetDnd& r);
Reply update_profile(Context& cx, const requests::UpdateProfile& r);
Reply update_server(Context& cx, const requests::UpdateServer& r);
Reply ping(const requests::Ping& r);
Reply set_avatar(Context& cx, const requests::SetAvatar& r);

}  // namespace qev::conn
