/*
 * Guards that give either success or a finished refusal for the caller to return. For
 * conversations they build on each other: visibility, then posting, then blocks, all judging the
 * one Conversation that was resolved at the start. check_can_post and check_can_message don't test
 * visibility themselves, so check_visible has to run before them.
 */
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

Result<hub::Conversation, Refusal> visible_conversation(Context& cx, std::int64_t channel_id) {
  return check_visible(cx, hub::resolve_conversation(cx.hub.db, channel_id));
}

Check visible_channel(Context& cx, std::int64_t channel_id) {
  auto seen = visible_conversation(cx, channel_id);
  if (!seen) return fail(std::move(seen).error());
  return {};
}

Result<hub::Conversation, Refusal> check_visible(Context& cx, Result<hub::Conversation> found) {
  if (!found) {
    if (found.error().is(Code::not_found)) return not_found(std::string(kNoSuchChannel));
    return internal_error(found.error());
  }
  // No channel here means a direct message or a group, where being listed decides instead of
  // roles. A group is refused even to its own member while the session's `groups` is false.
  if (const records::ChannelInfo* channel = found->channel()) {
    if (!control::channel_visible(*channel, cx.actor.is_staff(), cx.actor.role_ids())) {
      // Worded like the refusal for an unknown id, so the reply doesn't reveal that a hidden
      // conversation exists.
      return not_found(std::string(kNoSuchChannel));
    }
  } else if (!found->lists(cx.user()) || (found->group() && !cx.session.groups)) {
    return not_found(std::string(kNoSuchChannel));
  }
  return std::move(*found);
}

Check check_can_post(Context& cx, const hub::Conversation& conversation) {
  if (const records::ChannelInfo* channel = conversation.channel()) {
    if (!control::channel_allows(*channel, cx.actor.is_staff(), cx.actor.role_ids())) {
      return forbidden("You don't have permission to send messages in this channel.");
    }
  }
  return {};
}

Check check_can_message(Context& cx, const hub::Conversation& conversation) {
  // Null for channels and groups, which therefore pass without a database read.
  const db::DmPair* pair = conversation.dm();
  if (!pair) return {};
  auto blocked = db::blocked_either(cx.hub.db, pair->a, pair->b);
  if (!blocked) return internal_error(blocked.error());
  if (*blocked) return forbidden("You can't message this person.");
  return {};
}

Result<hub::Conversation, Refusal> writable(Context& cx, Result<hub::Conversation> found) {
  // Visibility goes first because the later checks answer `forbidden`, which would tell an
  // outsider that the conversation exists.
  auto seen = check_visible(cx, std::move(found));
  if (!seen) return seen;
  if (auto c = check_can_post(cx, *seen); !c) return fail(std::move(c).error());
  if (auto c = check_can_message(cx, *seen); !c) return fail(std::move(c).error());
  return seen;
}

Check message_rate_limit(Context& cx) {
  // The test itself spends the token, so calling this twice for one message would charge it twice.
  if (cx.session.take(cx.session.buckets.message)) return {};
  return rate_limited("You're sending messages too fast.");
}

Check check_manage_roles(Context& cx) {
  if (auto allowed = require(cx, perm::manage_roles, "manage roles"); !allowed) return allowed;
  // The owner is tested first, which also spares the owner the casino lookup.
  if (!cx.actor.is_owner() && on_casino_staff(cx.hub, cx.user())) {
    return forbidden("Qev Casino's staff don't give out roles: only the server's owner does.");
  }
  return {};
}

Result<std::vector<std::int64_t>, Refusal> known_role_ids(Context& cx, std::span<const std::int64_t> ids) {
  auto roles = db::roles(cx.hub.db);
  if (!roles) return internal_error(roles.error());
  std::vector<std::int64_t> known;
  // Unknown ids are dropped without a refusal. With roles 3 and 7 existing, the ids 7, 3, 7, 9
  // leave 7, 3, 7 here and end as 3, 7.
  for (std::int64_t id : ids) {
    const bool exists = std::any_of(roles->begin(), roles->end(), [&](const auto& r) { return r.id == id; });
    if (exists) known.push_back(id);
  }
  // std::unique removes only neighbouring duplicates, so the sort has to come first.
  std::sort(known.begin(), known.end());
  known.erase(std::unique(known.begin(), known.end()), known.end());
  return known;
}

}  // namespace qev::conn
