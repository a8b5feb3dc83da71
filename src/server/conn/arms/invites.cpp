/*
 * Creates, lists and takes back invite links, and switches short links on or off. A request for a
 * link may be answered with an existing invite; otherwise the caller's limit is checked, a random
 * code is stored, and the code is marked as listed if short links are on. Old and new invites are
 * reported through the same event builder. Changes that concern listed invites or the switch
 * itself are followed by a call to hub::directory_changed.
 */
#include "server/conn/arms/invites.hpp"

#include <algorithm>

#include "db/invites.hpp"
#include "db/settings.hpp"
#include "proto/random.hpp"
#include "proto/vanity.hpp"
#include "server/conn/checks.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"

namespace qev::conn {
namespace {

// The member's live invites, `bad_request` `refusal` at the limit.
Check below_invite_limit(Context& cx, std::string_view refusal) {
  // Counts only invites still live at this moment, so those that have expired don't hold a member
  // at the limit.
  auto live = db::count_live_invites_by(cx.hub.db, cx.user(), cx.now_ms());
  if (!live) return internal_error(live.error());
  if (*live >= kMaxLiveInvites) return bad_request(std::string(refusal));
  return {};
}

}  // namespace

events::InviteCreated invite_created_event(hub::Hub& hub, std::string_view code,
                                           std::optional<std::int64_t> expires_at,
                                           std::optional<std::uint32_t> max_uses, std::uint32_t uses) {
  events::InviteCreated ev;
  ev.code = std::string(code);
  ev.link = hub::invite_link_for(hub, code);
  ev.expires_at = expires_at;
  ev.max_uses = max_uses;
  // The caller supplies the count: a reused invite reports the uses it has had, a fresh one 0.
  ev.uses = uses;
  return ev;
}

Reply create_invite(Context& cx, const requests::CreateInvite& r) {
  // Read once and used twice, for the search and for marking a new invite, so both follow the same
  // setting.
  const bool listed = hub::short_links_on(cx.hub);
  // Zero means no limit, the same as leaving the field out. Settling this before the search lets
  // both forms look for the same invites.
  const std::optional<std::uint32_t> max_uses =
      r.max_uses && *r.max_uses != 0 ? r.max_uses : std::nullopt;
  const std::int64_t now = cx.now_ms();
  // Reuse comes before the limit check, so a member with too many live invites can still be given
  // one that fits.
  if (r.reuse) {
    const db::ReuseQuery query{.creator = cx.user(),
                               .max_uses = max_uses,
                               .wants_expiry = r.expires_secs.has_value(),
                               .lifetime_s = r.expires_secs.value_or(0),
                               .listed = listed};
    if (auto found = db::find_reusable_invite(cx.hub.db, query, now)) {
      return events::Event(invite_created_event(cx.hub, found->code, found->expires_at, found->max_uses, found->uses));
    }
  }
  if (auto c = below_invite_limit(
          cx, "You've made a lot of invite links already. Use one of those (Server Settings \u2192 Invites lists them).");
      !c) {
    return fail(std::move(c).error());
  }
  const std::string code = directory::random_vanity();
  std::optional<std::int64_t> expires_at;
  if (r.expires_secs) {
    // The seconds are capped before they are cast and multiplied, so a huge request can't overflow
    // the sum. A request for 3600 seconds gives now + 3,600,000 ms, provided the cap is no lower.
    expires_at = now + static_cast<std::int64_t>(std::min(*r.expires_secs, kMaxInviteSeconds)) * 1000;
  }
  const db::NewInvite invite{.code = code, .created_by = cx.user(), .max_uses = max_uses, .expires_at = expires_at};
  if (auto made = db::create_invite(cx.hub.db, invite, now); !made) return internal_error(made.error());
  if (listed) {
    // The invite has to be stored before it can be marked.
    if (auto marked = db::set_invite_listed(cx.hub.db, code, true); !marked) return internal_error(marked.error());
  }
  return events::Event(invite_created_event(cx.hub, code, expires_at, max_uses, 0));
}

Reply list_invites(Context& cx, const requests::ListInvites&) {
  // The permission is not required here, only passed on: a member without it gets an answer too.
  return events::Event(hub::invites_event(cx.hub, cx.user(), cx.actor.holds(perm::manage_server)));
}

Reply revoke_invite(Context& cx, const requests::RevokeInvite& r) {
  const auto invite = db::invite(cx.hub.db, r.code);
  if (!invite) return not_found("That invite is gone already.");
  // Members may take back their own invites without a special right; only someone else's needs
  // manage_server.
  if (invite->created_by != cx.user()) {
    if (auto c = require(cx, perm::manage_server, "take back other people's invites"); !c) {
      return fail(std::move(c).error());
    }
  }
  // Comes after the ownership check and applies to the creator as well.
  if (invite->grants_role == records::MemberRole::owner) return bad_request("Owner links can't be taken back here.");
  // The community's own code is also kept in the settings, and deleting the invite alone would
  // leave that setting naming a code that no longer exists.
  if (db::meta_get(cx.hub.db, db::key::vanity) == r.code) {
    return bad_request("That's the community's own link: change it in Server Settings \u2192 Invites.");
  }
  if (auto deleted = db::delete_invite(cx.hub.db, r.code); !deleted) return internal_error(deleted.error());
  // Uses the copy read before the deletion; an invite that was not listed leaves the directory
  // alone.
  if (invite->listed) hub::directory_changed(cx.hub);
  return ok();
}

Reply set_short_links(Context& cx, const requests::SetShortLinks& r) {
  if (!cx.actor.is_owner()) return forbidden("Only the server's owner can turn short links on or off.");
  const auto problem = hub::short_links_problem(cx.hub);
  // Only switching on can be refused, either for a stated problem or because there is no
  // directory, in which case the general sentence is used. Switching off skips both conditions.
  if (r.on && (problem || !hub::directory(cx.hub))) {
    return bad_request(problem.value_or("Short links can't work for this server."));
  }
  if (auto stored = db::meta_set(cx.hub.db, db::key::short_links, r.on ? "1" : "0"); !stored) {
    return internal_error(stored.error());
  }
  hub::directory_changed(cx.hub);
  // The reply is built after the setting is stored. The flag can be a plain true because only the
  // owner gets this far.
  return events::Event(hub::invites_event(cx.hub, cx.user(), true));
}

Reply create_bot_invite(Context& cx, const requests::CreateBotInvite&) {
  if (auto c = require(cx, perm::manage_server, "add bots"); !c) return fail(std::move(c).error());
  // Bot invites pass the same limit check as ordinary ones, but there is no reuse: each request
  // makes a new code.
  if (auto c = below_invite_limit(cx, "You've made a lot of invite links already. Use one of those."); !c) {
    return fail(std::move(c).error());
  }
  const std::string code = "bot-" + crypto::random_code(16);
  const std::int64_t now = cx.now_ms();
  const std::int64_t expires_at = now + kBotInviteLifetimeMs;
  if (auto made = db::create_bot_invite(cx.hub.db, code, cx.user(), expires_at, now); !made) {
    return internal_error(made.error());
  }
  // Reported as good for one use, with none spent yet.
  return events::Event(invite_created_event(cx.hub, code, expires_at, 1, 0));
}

}  // namespace qev::conn
