// Message key requests. The server stores end-to-end conversation keys as
// sealed shares it cannot open; when a member lacks keys, the hub asks
// members who hold them to share them (`keys_wanted`), at two moments:
// when the member asks (ask_for_keys), and when a holder publishes its
// message key and can now answer others' waiting requests
// (offer_pending_keys).
//
// Thread safety: both do their database work first; ask_for_keys then
// chooses the holders under one hold of the hub state lock, so the online
// checks see one state, and offer_pending_keys takes it only to queue.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "proto/sealed.hpp"
#include "server/hub/ids.hpp"

namespace qev::hub {

class Hub;

// Holders asked per wanted key, and the waiting requests looked at when a
// member publishes its key.
inline constexpr std::size_t kHoldersAsked = 3;
inline constexpr std::int64_t kWantsOffered = 500;

// Asks, for each wanted key, the first kHoldersAsked online holders other
// than the requester (the key's owner first, then by their earliest share):
// every session of each asked member gets one `keys_wanted` with its keys,
// in the order of the request.
void ask_for_keys(Hub& hub, std::int64_t channel_id, const sealed::MessageKey& by,
                  std::span<const sealed::KeyRef> keys);

// After `user` published its message key from `session`: that session (not
// the member's others) gets one `keys_wanted` per conversation and waiting
// member among the oldest kWantsOffered requests it can answer. A waiting
// member who can no longer read the conversation loses its requests there;
// one without a published key is skipped and keeps them.
void offer_pending_keys(Hub& hub, std::string_view user, SessionId session);

}  // namespace qev::hub
