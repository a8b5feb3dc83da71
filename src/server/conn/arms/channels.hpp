// The dispatcher's arms of public channels (text and voice): creating,
// renaming, deleting, reordering and locking them. Every arm needs the right
// to manage channels, works on public channels only, and tells the members
// through the hub. Changing or deleting a channel also needs that the member
// can see it, so that nobody can change the access of a private channel
// hidden from them (and let themselves in).
//
// Thread safety: each runs inside its request.
#pragma once

#include "proto/requests/channels.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

Reply create_channel(Context& cx, const requests::CreateChannel& r);
Reply update_channel(Context& cx, const requests::UpdateChannel& r);
Reply delete_channel(Context& cx, const requests::DeleteChannel& r);
Reply move_channel(Context& cx, const requests::MoveChannel& r);
Reply set_channel_access(Context& cx, const requests::SetChannelAccess& r);

}  // namespace qev::conn
