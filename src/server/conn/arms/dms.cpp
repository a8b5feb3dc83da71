/*
 * Opens direct messages and creates, extends, leaves and renames groups. Each arm checks the
 * people and their blocks, writes to the database and then sends events. Opening a message or
 * creating a group returns the new conversation as the reply to the asking session, while the
 * others concerned hear of it through the hub. Adding, leaving and renaming all finish in
 * group_changed, which reads the group afresh and so must run after the write.
 */
#include "server/conn/arms/dms.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "db/dms.hpp"
#include "db/members.hpp"
#include "db/relations.hpp"
#include "proto/crypto.hpp"
#include "proto/names.hpp"
#include "server/conn/checks.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

constexpr std::string_view kNotMember = "Someone you picked isn't a member of this server.";
constexpr std::string_view kNoSuchGroup = "No such group.";

std::string group_limit() { return "A group can have up to " + std::to_string(kMaxGroupSize) + " people."; }

bool contains(std::span<const std::string> list, std::string_view id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The group when the session may use it: it exists, the session knows
// groups and the member belongs to it.
Result<records::GroupInfo, Refusal> usable_group(Context& cx, std::int64_t channel_id) {
  auto conversation = hub::resolve_conversation(cx.hub.db, channel_id);
  if (!conversation) {
    if (conversation.error().is(Code::not_found)) return not_found(std::string(kNoSuchGroup));
    return internal_error(conversation.error());
  }
  const records::GroupInfo* group = conversation->group();
  // `group` is null for a direct message, so it has to be tested before its members are read. All
  // three cases share one reply, which doesn't reveal that the group exists.
  if (!group || !cx.session.groups || !contains(group->members, cx.user())) {
    return not_found(std::string(kNoSuchGroup));
  }
  // Returns a copy, since `group` points into the local conversation.
  return *group;
}

// Refuses when any newcomer and anyone else who will be in the group (the
// members already there, the newcomers before it) blocked the other. The
// adder's own blocks were checked with the list.
Check check_blocks_within(Context& cx, std::span<const std::string> present, std::span<const std::string> newcomers) {
  // Compares each pair once. With A and B present and C and D joining, C is checked against A and
  // B, then D against A, B and C. A and B are not compared with each other, as they share the
  // group already.
  for (std::size_t i = 0; i < newcomers.size(); ++i) {
    auto others = std::vector<std::string>(present.begin(), present.end());
    others.insert(others.end(), newcomers.begin(), newcomers.begin() + static_cast<std::ptrdiff_t>(i));
    for (const auto& other : others) {
      // add_to_group passes the whole member list, which includes the adder; create_group passes
      // an empty one.
      if (other == cx.user()) continue;
      auto blocked = db::blocked_either(cx.hub.db, newcomers[i], other);
      if (!blocked) return internal_error(blocked.error());
      if (*blocked) return forbidden("Some of these people have blocked each other, so they can't share a group.");
    }
  }
  return {};
}

}  // namespace

// Returns the ids in the order given, without the member and without duplicates: from A, the list
// B, A, B, C becomes B, C. The first id that fails refuses the whole request, so no caller works
// with part of a list. The result can be empty, which each caller handles in its own way.
Result<std::vector<std::string>, Refusal> check_group_members(Context& cx, std::span<const std::string> ids) {
  std::vector<std::string> out;
  for (const auto& id : ids) {
    // The form of the id is checked before it reaches the database.
    if (!crypto::valid_public_key(id)) return not_found(std::string(kNoSuchMember));
    if (id == cx.user() || contains(out, id)) continue;
    auto row = db::user(cx.hub.db, id);
    if (!row) {
      if (row.error().is(Code::not_found)) return not_found(std::string(kNotMember));
      return internal_error(row.error());
    }
    if (row->bot) return forbidden(row->name + " is a bot: bots don't have conversations.");
    // A banned person gets the same answer as someone who was never a member.
    if (row->banned) return not_found(std::string(kNotMember));
    auto blocked = db::blocked_either(cx.hub.db, cx.user(), id);
    if (!blocked) return internal_error(blocked.error());
    if (*blocked) return forbidden("You can't add someone you've blocked (or who blocked you).");
    out.push_back(id);
  }
  return out;
}

// Tells a group's clients about a change that is already stored. `removed` names the person who
// just left, if any. It returns nothing: a failure here does not undo the change, and callers
// still answer ok.
void group_changed(hub::Hub& hub, std::int64_t channel_id, std::optional<std::string_view> removed) {
  auto group = hub::group_call_changed(hub, channel_id, removed);
  if (group) {
    hub::send_to_group_clients(hub, group->members, events::GroupUpserted{*group});
  } else if (!group.error().is(Code::not_found)) {
    // `not_found` is an expected outcome, as when the last member has left, and leaves nobody to
    // tell. Other errors are only logged.
    log::event("qev_server::conn", log::Level::warn, {{"channel_id", channel_id}}, "reading group failed: {}",
               group.error().chain());
  }
  // The person who left is no longer among the group's members, so the event above misses them.
  // This one goes out even when reading the group failed.
  if (removed) {
    const std::string who(*removed);
    hub::send_to_group_clients(hub, std::span<const std::string>(&who, 1), events::GroupRemoved{channel_id});
  }
}

Reply open_dm(Context& cx, const requests::OpenDm& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  if (r.user_id == cx.user()) return bad_request("you can't message yourself");
  auto other = db::user(cx.hub.db, r.user_id);
  if (!other) {
    if (other.error().is(Code::not_found)) return not_found("They aren't a member of this server.");
    return internal_error(other.error());
  }
  if (other->bot) return forbidden("Bots don't have conversations: talk to them in a channel.");
  // Same words as for a missing person, so a ban isn't disclosed.
  if (other->banned) return not_found("They aren't a member of this server.");
  auto blocked = db::blocked_either(cx.hub.db, cx.user(), r.user_id);
  if (!blocked) return internal_error(blocked.error());
  if (*blocked) return forbidden("You can't message this person.");

  auto opened = db::open_dm(cx.hub.db, cx.user(), r.user_id, cx.now_ms());
  if (!opened) return internal_error(opened.error());
  // The other person is told only when the conversation is new; opening an existing one again
  // stays unnoticed by them. `with` is seen from the receiver's side: the caller here, the other
  // person in the reply below.
  if (opened->created) {
    hub::send_to_user(cx.hub, r.user_id, events::DmOpened{{.id = opened->channel_id, .with = cx.user()}});
  }
  records::DmSummary dm{.id = opened->channel_id, .with = r.user_id};
  // Fills in the last message for a conversation that existed before. If the list cannot be read,
  // the reply simply goes without it, because the conversation is open all the same.
  if (auto list = db::dm_list(cx.hub.db, cx.user())) {
    const auto it = std::find_if(list->begin(), list->end(), [&](const auto& d) { return d.id == dm.id; });
    if (it != list->end()) {
      dm.last_message = it->last_message;
      dm.last_from = it->last_from;
    }
  }
  return events::Event(events::DmOpened{std::move(dm)});
}

Reply create_group(Context& cx, const requests::CreateGroup& r) {
  if (!cx.session.groups) return bad_request("This app doesn't know group conversations yet: update Qev.");
  auto people = check_group_members(cx, r.members);
  if (!people) return fail(std::move(people).error());
  // Counted after duplicates and the creator were dropped, so naming one person twice still counts
  // as one.
  if (people->size() < kMinGroupOthers) {
    return bad_request("A group needs at least two other people (for one, send them a direct message).");
  }
  // The creator takes a seat but is not in `people`, hence `>=`: were the limit 10, nine others
  // would fit and ten would not.
  if (people->size() >= kMaxGroupSize) return bad_request(group_limit());
  auto owned = db::count_owned_groups(cx.hub.db, cx.user());
  if (!owned) return internal_error(owned.error());
  if (*owned >= kMaxOwnedGroups) return bad_request("You've started a lot of groups already. Leave some first.");
  // Nobody is present yet, so only the newcomers are compared with each other.
  if (auto c = check_blocks_within(cx, {}, *people); !c) return fail(std::move(c).error());

  auto created = db::create_group(cx.hub.db, cx.user(), *people, cx.now_ms());
  if (!created) return internal_error(created.error());
  // Read back so that the events and the reply show the group as stored.
  auto group = db::group(cx.hub.db, *created);
  if (!group) return refuse(events::ErrorCode::internal, "the group went missing");
  hub::send_to_group_clients(cx.hub, *people, events::GroupUpserted{*group});
  // The creator's other sessions get the event, while the asking session is left out because the
  // reply below carries the same group.
  hub::send_to_user_except(cx.hub, cx.user(), cx.session.session, events::GroupUpserted{*group});
  return events::Event(events::GroupUpserted{std::move(*group)});
}

Reply add_to_group(Context& cx, const requests::AddToGroup& r) {
  auto group = usable_group(cx, r.channel_id);
  if (!group) return fail(std::move(group).error());
  auto people = check_group_members(cx, r.members);
  if (!people) return fail(std::move(people).error());
  // People already in the group are dropped rather than refused. This must precede the size check,
  // or they would be counted twice.
  std::erase_if(*people, [&](const std::string& id) { return contains(group->members, id); });
  // Nothing left to add is a success, with no write and no event.
  if (people->empty()) return ok();
  // Here the members include the adder, hence `>` where create_group has `>=`: were the limit 10,
  // eight members and two newcomers would fit, three would not.
  if (group->members.size() + people->size() > kMaxGroupSize) return bad_request(group_limit());
  if (auto c = check_blocks_within(cx, group->members, *people); !c) return fail(std::move(c).error());
  if (auto added = db::add_group_member(cx.hub.db, r.channel_id, *people); !added) {
    return internal_error(added.error());
  }
  group_changed(cx.hub, r.channel_id, std::nullopt);
  return ok();
}

Reply leave_group(Context& cx, const requests::LeaveGroup& r) {
  auto conversation = hub::resolve_conversation(cx.hub.db, r.channel_id);
  if (!conversation) {
    // Leaving is repeatable: a group that is gone, an id that is no group and a group the member
    // isn't in all answer ok without any change. Unlike usable_group, it doesn't ask whether the
    // session knows groups.
    if (conversation.error().is(Code::not_found)) return ok();
    return internal_error(conversation.error());
  }
  if (!conversation->group() || !conversation->lists(cx.user())) return ok();
  // The database returns the files that go with the departure; they are erased only once it has
  // succeeded.
  auto files = db::leave_group(cx.hub.db, r.channel_id, cx.user());
  if (!files) return internal_error(files.error());
  hub::delete_files(cx.hub, *files);
  group_changed(cx.hub, r.channel_id, cx.user());
  return ok();
}

Reply rename_group(Context& cx, const requests::RenameGroup& r) {
  // Belonging to the group is all that is asked, so any member may rename it, not just its
  // creator.
  auto group = usable_group(cx, r.channel_id);
  if (!group) return fail(std::move(group).error());
  // A name with nothing left after normalizing is stored as an empty one instead of being refused.
  const std::string name = control::normalize_text(r.name, kMaxGroupName).value_or("");
  if (auto renamed = db::rename_group(cx.hub.db, r.channel_id, name); !renamed) {
    return internal_error(renamed.error());
  }
  group_changed(cx.hub, r.channel_id, std::nullopt);
  return ok();
}

}  // namespace qev::conn
