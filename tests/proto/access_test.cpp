/*
 * Checks who may see a channel and who may post in it, given the channel's two flags and two role
 * lists, a bypass flag and a set of roles. A row's inputs go through both channel_visible and
 * channel_allows, so it pins the two answers together. Rows share no state and can stand in any
 * order.
 */
#include "proto/access.hpp"

#include <gtest/gtest.h>

namespace qev::control {
namespace {

// Flags and lists are set independently, so a public channel can still carry lists. With both
// flags off, the lists {9} must not shut out a member holding only role 1.
records::ChannelInfo channel(bool private_, std::vector<std::int64_t> view, bool read_only,
                             std::vector<std::int64_t> post) {
  records::ChannelInfo c;
  c.private_ = private_;
  c.view_roles = std::move(view);
  c.read_only = read_only;
  c.post_roles = std::move(post);
  return c;
}

TEST(ChannelAccess, SeeingAndPosting) {
  struct Case {
    const char* what;
    records::ChannelInfo channel;
    bool bypass;
    std::vector<std::int64_t> roles;
    // Posting needs seeing: role 7 is in the post list {7}, but without view role 4 both answers
    // are false.
    bool visible, allows;
  } cases[] = {
      {"public, no roles", channel(false, {}, false, {}), false, {}, true, true},
      {"public, some roles", channel(false, {9}, false, {9}), false, {1}, true, true},
      {"private, empty view list", channel(true, {}, false, {}), false, {1, 2}, false, false},
      {"private, empty view list, bypass", channel(true, {}, false, {}), true, {}, true, true},
      {"private, a view role", channel(true, {4, 5}, false, {}), false, {5}, true, true},
      {"private and read-only, role in both", channel(true, {4}, true, {7}), false, {4, 7}, true,
       true},
      {"private and read-only, post role only", channel(true, {4}, true, {7}), false, {7}, false,
       false},
      {"private and read-only, view role only", channel(true, {4}, true, {7}), false, {4}, true,
       false},
      {"read-only, a post role", channel(false, {}, true, {3, 7}), false, {7}, true, true},
      {"read-only, no post role", channel(false, {}, true, {3, 7}), false, {2}, true, false},
      {"read-only, empty post list", channel(false, {}, true, {}), false, {2}, true, false},
      {"read-only, empty post list, bypass", channel(false, {}, true, {}), true, {}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(channel_visible(c.channel, c.bypass, c.roles), c.visible);
    EXPECT_EQ(channel_allows(c.channel, c.bypass, c.roles), c.allows);
  }
}

}  // namespace
}  // namespace qev::control
