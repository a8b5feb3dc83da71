/*
 * Changes public channels on behalf of members who hold the right to manage them. Each arm checks
 * that right first, then the target and the input, writes to the database, and only after a
 * successful write tells the members through the hub. Database results often have two layers: an
 * error is answered as an internal failure, while an empty value means there was no channel to
 * change.
 */
#include "server/conn/arms/channels.hpp"

#include "db/channels.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/text.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/hub/visibility.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

constexpr std::string_view kManage = "manage channels";

// The public channel the member may change: `not_found` "No such channel."
// when there is none or the member cannot see it.
Result<records::ChannelInfo, Refusal> channel_to_change(Context& cx, std::int64_t id) {
  auto channel = db::channel(cx.hub.db, id);
  // Only `not_found` is the member's mistake; any other error is reported as the server's own.
  if (!channel) {
    if (channel.error().is(Code::not_found)) return not_found(std::string(kNoSuchChannel));
    return internal_error(channel.error());
  }
  // Existence alone is not enough: without this check, holding the right would let a member alter
  // a private channel they cannot see.
  if (auto seen = visible_channel(cx, id); !seen) return fail(std::move(seen).error());
  return std::move(*channel);
}

}  // namespace

Reply create_channel(Context& cx, const requests::CreateChannel& r) {
  if (auto c = require(cx, perm::manage_channels, kManage); !c) return fail(std::move(c).error());
  const auto name = clean_channel_name(r.name);
  if (!name) return bad_request("channel name is empty");
  // The role ids are checked even when the channel isn't private, and before the write, so an
  // unknown role creates nothing.
  auto view_roles = known_role_ids(cx, r.view_roles);
  if (!view_roles) return fail(std::move(view_roles).error());
  auto channel = db::create_channel(cx.hub.db, *name, r.kind, r.private_, *view_roles, cx.now_ms());
  if (!channel) return internal_error(channel.error());
  hub::broadcast_channel(cx.hub, *channel);
  return ok();
}

Reply update_channel(Context& cx, const requests::UpdateChannel& r) {
  if (auto c = require(cx, perm::manage_channels, kManage); !c) return fail(std::move(c).error());
  auto channel = channel_to_change(cx, r.channel_id);
  if (!channel) return fail(std::move(channel).error());
  // A field the request leaves out stays nullopt and is passed on as such. A name that is sent has
  // to survive cleaning; a topic has no such condition.
  std::optional<std::string> name;
  if (r.name) {
    name = clean_channel_name(*r.name);
    if (!name) return bad_request("empty name");
  }
  std::optional<std::string> topic;
  if (r.topic) topic = clean_topic(*r.topic);
  auto edited = db::edit_channel(cx.hub.db, r.channel_id, name, topic);
  // A failed write is the server's failure, not a success to report.
  if (!edited) return internal_error(edited.error());
  // The inner value is empty when there is no edited channel to show, for instance because it was
  // deleted since the check above. Nothing is announced then, and the reply is still ok.
  if (*edited) hub::broadcast_channel(cx.hub, **edited);
  return ok();
}

Reply delete_channel(Context& cx, const requests::DeleteChannel& r) {
  if (auto c = require(cx, perm::manage_channels, kManage); !c) return fail(std::move(c).error());
  auto channel = db::channel(cx.hub.db, r.channel_id);
  if (!channel) {
    // Deleting a channel that is gone already counts as success, so a repeated request does no
    // harm. This is why the arm does not use channel_to_change, which would refuse.
    if (channel.error().is(Code::not_found)) return ok();
    return internal_error(channel.error());
  }
  if (auto seen = visible_channel(cx, r.channel_id); !seen) return fail(std::move(seen).error());
  auto deleted = db::delete_channel(cx.hub.db, r.channel_id);
  if (!deleted) return internal_error(deleted.error());
  // Once the row is gone, so that no join admitted meanwhile stays; still
  // before the channel's own event, so clients hear its voice end first.
  hub::channel_deleted(cx.hub, r.channel_id);
  // The ids come back from the deletion itself, and the stored files are erased only after it
  // succeeded; a failed deletion leaves them in place.
  hub::delete_files(cx.hub, deleted->file_ids);
  // False when this request removed nothing, as when another one got there first; the event is
  // then not sent a second time.
  if (deleted->deleted) hub::broadcast(cx.hub, events::ChannelDeleted{r.channel_id});
  return ok();
}

Reply move_channel(Context& cx, const requests::MoveChannel& r) {
  if (auto c = require(cx, perm::manage_channels, kManage); !c) return fail(std::move(c).error());
  auto moved = db::move_channel(cx.hub.db, r.channel_id, r.before);
  if (!moved) return internal_error(moved.error());
  if (!*moved) return not_found(std::string(kNoSuchChannel));
  // One move can change the place of several channels, so every channel the database returns is
  // announced, not only the one that was dragged.
  for (const auto& channel : **moved) hub::broadcast_channel(cx.hub, channel);
  return ok();
}

Reply set_channel_access(Context& cx, const requests::SetChannelAccess& r) {
  if (auto c = require(cx, perm::manage_channels, kManage); !c) return fail(std::move(c).error());
  auto channel = channel_to_change(cx, r.channel_id);
  if (!channel) return fail(std::move(channel).error());
  // Both role lists are checked before anything is written, so a bad id in the second cannot leave
  // the first applied.
  auto view_roles = known_role_ids(cx, r.view_roles);
  if (!view_roles) return fail(std::move(view_roles).error());
  auto post_roles = known_role_ids(cx, r.post_roles);
  if (!post_roles) return fail(std::move(post_roles).error());
  // The request carries the complete access settings, not a difference: both flags and both lists
  // are handed over together.
  auto updated = db::set_channel_access(cx.hub.db, r.channel_id, r.private_, *view_roles, r.read_only, *post_roles);
  if (!updated) return internal_error(updated.error());
  if (*updated) hub::broadcast_channel(cx.hub, **updated);
  return ok();
}

}  // namespace qev::conn
