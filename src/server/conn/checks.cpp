#include "server/conn/checks.hpp"

#include <algorithm>

#include "db/channels.hpp"
#include "db/members.hpp"
#include "db/relations.hpp"
#include "proto/access.hpp"
#include "proto/crypto.hpp"
#include "server/conn/casino_staff.hpp"
#include "server/hub/hub.hpp"

namespace qev::conn {

Check require(Context& cx, Perms bits, std::string_view what) {
  if (cx.actor.holds(bits)) return {};
  return forbidden("You don't have permission to " + std::string(what) + ".");
}

Check parse_user_id(std::string_view text) {
  if (crypto::valid_public_key(text)) return {};
  return not_found(std::string(kNoSuchMember));
}

Check check_other_member(Context& cx, std::string_view user) {
  if (user == cx.user()) return bad_request("That's you.");
  if (!db::is_active_member(cx.hub.db, user)) return not_found("They aren't a member of this server.");
  return {};
}

Result<Conversation, Refusal> visible_conversation(Context& cx, std::int64_t channel_id) {
  auto channel = db::channel(cx.hub.db, channel_id);
  if (channel) {
    if (!control::channel_visible(*channel, cx.actor.is_staff(), cx.actor.role_ids())) {
      return not_found(std::string(kNoSuchChannel));
    }
    return Conversation(PublicChannel{std::move(*channel)});
  }
  if (!channel.error().is(Code::not_found)) return internal_error(channel.error());

  auto pair = db::dm_pair(cx.hub.db, channel_id);
  if (pair) {
    if (pair->a != cx.user() && pair->b != cx.user()) return not_found(std::string(kNoSuchChannel));
    return Conversation(DirectMessage{std::move(*pair)});
  }
  if (!pair.error().is(Code::not_found)) return internal_error(pair.error());

  auto group = db::group(cx.hub.db, channel_id);
  if (group) {
    const auto& members = group->members;
    if (!cx.session.groups || std::find(members.begin(), members.end(), cx.user()) == members.end()) {
      return not_found(std::string(kNoSuchChannel));
    }
    return Conversation(Group{std::move(*group)});
  }
  if (!group.error().is(Code::not_found)) return internal_error(group.error());
  return not_found(std::string(kNoSuchChannel));
}

Check visible_channel(Context& cx, std::int64_t channel_id) {
  auto seen = visible_conversation(cx, channel_id);
  if (!seen) return fail(std::move(seen).error());
  return {};
}

Check check_can_post(Context& cx, std::int64_t channel_id) {
  auto seen = visible_conversation(cx, channel_id);
  if (!seen) return fail(std::move(seen).error());
  if (const auto* pub = std::get_if<PublicChannel>(&*seen)) {
    if (!control::channel_allows(pub->channel, cx.actor.is_staff(), cx.actor.role_ids())) {
      return forbidden("You don't have permission to send messages in this channel.");
    }
  }
  return {};
}

Check check_can_message(Context& cx, std::int64_t channel_id) {
  auto pair = db::dm_pair(cx.hub.db, channel_id);
  if (!pair) {
    if (pair.error().is(Code::not_found)) return {};
    return internal_error(pair.error());
  }
  auto blocked = db::blocked_either(cx.hub.db, pair->a, pair->b);
  if (!blocked) return internal_error(blocked.error());
  if (*blocked) return forbidden("You can't message this person.");
  return {};
}

Check message_rate_limit(Context& cx) {
  if (cx.session.take(cx.session.buckets.message)) return {};
  return rate_limited("You're sending messages too fast.");
}

Check check_manage_roles(Context& cx) {
  if (auto allowed = require(cx, perm::manage_roles, "manage roles"); !allowed) return allowed;
  if (!cx.actor.is_owner() && on_casino_staff(cx.hub, cx.user())) {
    return forbidden("Qev Casino's staff don't give out roles: only the server's owner does.");
  }
  return {};
}

Result<std::vector<std::int64_t>, Refusal> known_role_ids(Context& cx, std::span<const std::int64_t> ids) {
  auto roles = db::roles(cx.hub.db);
  if (!roles) return internal_error(roles.error());
  std::vector<std::int64_t> known;
  for (std::int64_t id : ids) {
    const bool exists = std::any_of(roles->begin(), roles->end(), [&](const auto& r) { return r.id == id; });
    if (exists) known.push_back(id);
  }
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());
  return known;
}

}  // namespace qev::conn
