// The channel access rule: whether a member may see a channel and whether it
// may post in it, from the channel's private/read-only settings and role lists
// and the member's role ids. `bypass` is a flag that passes every test; the
// caller decides who holds it (the post check sets it for the owner).
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "proto/records/community.hpp"

namespace qev::control {

// True when `bypass` is set, the channel is not private, or one of its
// view_roles is among `member_roles` (an empty view_roles lets no one in).
[[nodiscard]] bool channel_visible(const records::ChannelInfo& channel, bool bypass,
                                   std::span<const std::int64_t> member_roles);

// True when the member may see the channel and post in it: without `bypass`,
// a private channel needs one of its view_roles and a read-only channel one of
// its post_roles (an empty list satisfies no one).
[[nodiscard]] bool channel_allows(const records::ChannelInfo& channel, bool bypass,
                                  std::span<const std::int64_t> member_roles);

}  // namespace qev::control
