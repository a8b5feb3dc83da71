/*
 * Assembles the invite list from database rows and the hub's set-once cells, and passes changes on
 * to the home-service task. Whether short links are on decides which optional fields of the event
 * are filled.
 */
#include "server/hub/invites.hpp"

#include <algorithm>

#include "db/settings.hpp"
#include "proto/invite.hpp"
#include "proto/vanity.hpp"
#include "server/directory/loop.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {

// Without the task's handle the answer is false before the setting is read.
bool short_links_on(Hub& hub) {
  if (!directory(hub)) return false;
  return db::short_links_on(db::meta_get(hub.db, db::key::short_links));
}

std::vector<db::InviteRow> filter_invites(std::vector<db::InviteRow> rows,
                                          const std::optional<std::string>& vanity) {
  if (vanity) std::erase_if(rows, [&](const db::InviteRow& r) { return r.code == *vanity; });
  return rows;
}

events::Invites invites_event(Hub& hub, std::string_view user, bool everyone) {
  events::Invites ev;
  ev.short_links = short_links_on(hub);
  std::optional<std::string> vanity = db::meta_get(hub.db, db::key::vanity);
  // An empty stored code counts as none, so nothing is filtered out and the event carries no
  // vanity code.
  if (vanity && vanity->empty()) vanity.reset();
  // No creator means no restriction to one member's invites.
  const auto creator = everyone ? std::nullopt : std::optional<std::string>(user);
  for (auto& row : filter_invites(db::live_invites(hub.db, creator, hub.clock->unix_ms()), vanity)) {
    records::InviteInfo info;
    // Must come before the next line, which moves row.code away.
    if (ev.short_links && row.listed) info.short_ = directory::short_link(row.code);
    info.code = std::move(row.code);
    info.created_by = std::move(row.created_by);
    info.created_at = row.created_at;
    info.uses = row.uses;
    info.max_uses = row.max_uses;
    info.expires_at = row.expires_at;
    info.bot = row.bot;
    ev.invites.push_back(std::move(info));
  }
  // Moved only now, as the filter above needed it. The vanity invite stays out of the list even
  // while short links are off.
  if (ev.short_links) ev.vanity = std::move(vanity);
  ev.short_links_problem = short_links_problem(hub);
  return ev;
}

std::optional<std::string> short_links_problem(const Hub& hub) {
  // Null until start-up records a problem; the text is copied out for the caller.
  const auto* problem = hub.short_links_problem.get();
  return problem ? std::optional<std::string>(*problem) : std::nullopt;
}

std::string invite_link_for(const Hub& hub, std::string_view code) {
  return control::invite_link(hub.public_host, hub.port, code, hub.fingerprint);
}

void directory_changed(Hub& hub) {
  if (const auto* dir = directory(hub)) qev::directory::notify(*dir);
}

}  // namespace qev::hub
