// The invite list view and the state of short links: the `invites` event
// that members who may invite see, whether short links are on, the full
// link of an invite, and telling the home-service task that what it
// announces changed.
//
// Thread safety: reads the database and the hub's set-once cells only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/invites.hpp"
#include "proto/events.hpp"

namespace qev::hub {

class Hub;

// Short links work only while the home-service task runs, and are on
// unless the setting "short_links" is exactly "0".
bool short_links_on(Hub& hub);

// The `invites` event: the live invites (newest first, no owner invites and
// never the vanity code) of everyone or only those `user` made, each with
// its short link while short links are on and it is listed; the vanity code
// while short links are on; the flag; and why short links cannot work, when
// start-up recorded why.
events::Invites invites_event(Hub& hub, std::string_view user, bool everyone);

// The rows without the one whose code is the vanity code.
std::vector<db::InviteRow> filter_invites(std::vector<db::InviteRow> rows,
                                          const std::optional<std::string>& vanity);

// The full invite link of `code` for this server.
std::string invite_link_for(const Hub& hub, std::string_view code);

// Why short links cannot work for this server, when start-up found out.
std::optional<std::string> short_links_problem(const Hub& hub);

// Asks the home-service task to announce again soon; nothing while it does
// not run. Never waits.
void directory_changed(Hub& hub);

}  // namespace qev::hub
