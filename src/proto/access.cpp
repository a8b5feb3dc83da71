/*
 * Answers both access questions by looking for an overlap between a channel's role lists and the
 * member's roles. The two checks share one helper, and the posting check applies the viewing rule
 * before its own.
 */
#include "proto/access.hpp"

#include <algorithm>

namespace qev::control {
namespace {

bool shares_a_role(const std::vector<std::int64_t>& allowed,
                   std::span<const std::int64_t> member_roles) {
  return std::ranges::any_of(allowed, [&](std::int64_t role) {
    return std::ranges::find(member_roles, role) != member_roles.end();
  });
}

}  // namespace

bool channel_visible(const records::ChannelInfo& channel, bool bypass,
                     std::span<const std::int64_t> member_roles) {
  return bypass || !channel.private_ || shares_a_role(channel.view_roles, member_roles);
}

bool channel_allows(const records::ChannelInfo& channel, bool bypass,
                    std::span<const std::int64_t> member_roles) {
  if (bypass) return true;
  if (channel.private_ && !shares_a_role(channel.view_roles, member_roles)) return false;
  // A private, read-only channel needs a match in both lists. With view_roles {1} and post_roles
  // {2}, a member holding only 2 was refused above, one holding only 1 is refused here, and one
  // holding both passes.
  if (channel.read_only && !shares_a_role(channel.post_roles, member_roles)) return false;
  return true;
}

}  // namespace qev::control
