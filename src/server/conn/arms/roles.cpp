#include "server/conn/arms/roles.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include <asio/post.hpp>

#include "base/log.hpp"
#include "base/write_alarm.hpp"
#include "db/members.hpp"
#include "proto/crypto.hpp"
#include "server/conn/announce.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/request_pool.hpp"
#include "server/conn/text.hpp"
#include "server/hub/facts.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"
#include "server/hub/login.hpp"
#include "server/hub/send.hpp"
#include "server/hub/visibility.hpp"
#include "server/log_targets.hpp"

namespace qev::conn {
namespace {

constexpr std::string_view kAboveYou = "That role is at or above your own highest role.";
constexpr Perms kColorMask = 0xFFFFFF;

// Built by appending: GCC 12 warns (-Wrestrict, wrongly) on the inlined
// insert that `"\"" + std::string(name)` makes in an optimised build.
std::string in_quotes(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  out += name;
  out += '"';
  return out;
}

// One place up or down, kept within the positions a role can hold.
std::int32_t step(std::int32_t position, bool up) {
  if (up) return position == std::numeric_limits<std::int32_t>::max() ? position : position + 1;
  return position == std::numeric_limits<std::int32_t>::min() ? position : position - 1;
}

// The member, `not_found` "No such member." when there is no row or it is
// banned.
Result<db::UserRow, Refusal> active_member(Context& cx, std::string_view user) {
  auto row = db::user(cx.hub.db, user);
  if (!row || row->banned) return not_found(std::string(kNoSuchMember));
  return std::move(*row);
}

// The edit `r` asks of a role (its new name cleaned already: `name`, none
// when nothing is left of it), checked and made on the rows as stored
// (`change`, `roles`) by an actor of rank `rank` holding `held`; the
// refusals in the order a member meets them.
Check decide_edit(const requests::UpdateRole& r, const std::optional<std::string>& name, Rank rank, Perms held,
                  db::RoleChange& change, std::span<const records::RoleInfo> roles) {
  records::RoleInfo& role = change.role;
  const records::RoleInfo stored = role;
  if (!outranks(rank, stored.position)) return forbidden(std::string(kAboveYou));
  if (r.name) {
    if (!name) return bad_request("role name is empty");
    role.name = *name;
  }
  if (r.color) role.color = static_cast<std::uint32_t>(*r.color & kColorMask);
  if (r.perms) {
    const Perms perms = *r.perms & perm::all;
    if (((perms ^ stored.perms) & ~held) != 0) return forbidden("You can only change permissions you have yourself.");
    role.perms = perms;
  }
  if (r.hoist) role.hoist = *r.hoist;
  if (r.shift == 0) return {};
  // The move is one place, whatever the shift's size: to the role just
  // above or below in the order clients show.
  const auto at = std::find_if(roles.begin(), roles.end(), [&](const auto& x) { return x.id == stored.id; });
  const bool up = r.shift > 0;
  if (at == roles.end() || (up ? at == roles.begin() : std::next(at) == roles.end())) return {};
  records::RoleInfo neighbour = up ? *std::prev(at) : *std::next(at);
  if (!outranks(rank, neighbour.position)) return forbidden("You can't move a role above your own highest role.");
  role.position = neighbour.position == stored.position ? step(stored.position, up) : neighbour.position;
  neighbour.position = stored.position;
  change.neighbour = std::move(neighbour);
  return {};
}

// What the remover would be told if she asked now, over what is stored
// now, read on the removal's store's locked connection, in its
// transaction: no member (removed since, her session gone, so that no mark
// of her own stopped her), or may_remove's refusal, a forbidden error whose
// text she gets as it is.
Status still_allowed(db::Conn& conn, std::string_view remover, std::string_view target, bool ban) {
  const auto roles = db::roles(conn);
  const std::span<const records::RoleInfo> known =
      roles ? std::span<const records::RoleInfo>(*roles) : std::span<const records::RoleInfo>();
  const StoredRights rights = stored_rights(conn, remover, known);
  if (!rights.member) return fail(hub::not_a_member());
  const Check allowed = may_remove(rights.perms, rights.rank, stored_rights(conn, target, known).rank, ban);
  if (!allowed) return fail(Error(Code::forbidden, allowed.error().message));
  return {};
}

}  // namespace

Check may_remove(Perms perms, Rank remover, Rank target, bool ban) {
  const Perms right = ban ? perm::ban_members : perm::kick_members;
  if ((perms & right) != right) {
    return forbidden(ban ? "You don't have permission to ban members." : "You don't have permission to kick members.");
  }
  if (target >= remover) return forbidden("You can't remove someone with the same or a higher role.");
  return {};
}

Removing kick_or_ban(Context& cx, std::string_view target, bool ban) {
  if (auto allowed = may_remove(cx.actor.perms(), cx.actor.rank(), top_role_position(cx.hub, target), ban); !allowed) {
    return fail(std::move(allowed).error());
  }
  // A banned id is no member, which is all a kick asks for. The store
  // checks this again, since a ban may land before the kick does.
  if (!ban) {
    auto row = db::user(cx.hub.db, target);
    if (row && row->banned) return ok();
    if (!row && !row.error().is(Code::not_found)) return internal_error(row.error());
  }
  // Stored once the member's sessions are marked and their requests under
  // way have ended, in an act of the remover's own (hub::remove_member):
  // this request's act has ended by then, so that two members removing
  // each other never wait for each other.
  auto pending = std::make_shared<PendingReply>();
  const std::shared_ptr<hub::Hub>& hub = cx.session.hub;
  hub::remove_member(
      hub, hub::Removal{
               .user = std::string(target),
               .reason = std::string(ban ? kBanNotice : kKickNotice),
               .remover = cx.session.standing,
               .store = [hub, target = std::string(target), ban, actor = cx.user()]() -> Result<db::Removed> {
                 // A disk that refuses the removal is reported with its remover.
                 write_alarm::ActingFor acting(actor);
                 // The removal may land long after it was asked: the
                 // remover's right and her rank above the target are
                 // checked again where it is stored, so that nothing can
                 // change between that check and the store.
                 return db::remove_member(hub->db, target, ban, hub->clock->unix_ms(),
                                          [&](db::Conn& conn) { return still_allowed(conn, actor, target, ban); });
               },
               .post = [pool = request_pool()](std::function<void()> work) { asio::post(pool, std::move(work)); },
               .done =
                   [hub, pending, target = std::string(target)](Result<db::Removed> removed) {
                     if (removed) {
                       // A kick that found her banned changed nothing.
                       if (*removed == db::Removed::stored) {
                         hub::refresh_facts(*hub, target);
                         hub::directory_changed(*hub);
                       }
                       pending->give(ok());
                     } else if (removed.error().is(Code::banned) || removed.error().is(Code::forbidden)) {
                       pending->give(hub_refusal(removed.error()));
                     } else {
                       log::warn(kTarget, "remove_user failed: " + removed.error().chain());
                       pending->give(internal_error(removed.error()));
                     }
                   },
           });
  return pending;
}

Reply set_role(Context& cx, const requests::SetRole& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  if (!cx.actor.is_owner()) return forbidden("Only the owner can change roles.");
  if (r.role == records::MemberRole::owner || r.user_id == cx.user()) {
    return bad_request("ownership can't be changed here");
  }
  const auto target = db::user(cx.hub.db, r.user_id);
  if (!target) return not_found(std::string(kNoSuchMember));
  if (target->bot && r.role == records::MemberRole::admin) {
    return forbidden("Bots can't be admins: give them roles instead.");
  }
  if (target->banned || target->role == records::MemberRole::owner) return not_found(std::string(kNoSuchMember));
  if (auto stored = db::set_role(cx.hub.db, r.user_id, r.role); !stored) return internal_error(stored.error());
  hub::refresh_facts(cx.hub, r.user_id);
  announce_member(cx.hub, r.user_id);
  hub::refresh_channels(cx.hub, r.user_id);
  return ok();
}

Removing kick(Context& cx, const requests::Kick& r) {
  if (r.user_id == cx.user()) return bad_request("you can't remove yourself");
  if (!crypto::valid_public_key(r.user_id)) return not_found(std::string(kNoSuchMember));
  return kick_or_ban(cx, r.user_id, false);
}

Removing ban(Context& cx, const requests::Ban& r) {
  if (r.user_id == cx.user()) return bad_request("you can't remove yourself");
  // The target needs no row: banning an id in advance keeps it out.
  if (!crypto::valid_public_key(r.user_id)) return not_found(std::string(kNoSuchMember));
  return kick_or_ban(cx, r.user_id, true);
}

Reply create_role(Context& cx, const requests::CreateRole& r) {
  if (auto c = check_manage_roles(cx); !c) return fail(std::move(c).error());
  const auto name = clean_role_name(r.name);
  if (!name) return bad_request("role name is empty");
  auto roles = db::roles(cx.hub.db);
  if (!roles) return internal_error(roles.error());
  if (roles->size() >= kMaxRoles) return bad_request("this server has the most roles it can have (100)");
  const Perms perms = r.perms & perm::all;
  if ((perms & ~cx.actor.perms()) != 0) return forbidden("You can't create a role with permissions you don't have.");
  auto role = db::create_role(cx.hub.db, *name, static_cast<std::uint32_t>(r.color & kColorMask), perms, r.hoist);
  if (!role) return internal_error(role.error());
  hub::broadcast(cx.hub, events::RoleUpserted{std::move(*role)});
  return ok();
}

Reply update_role(Context& cx, const requests::UpdateRole& r) {
  if (auto c = check_manage_roles(cx); !c) return fail(std::move(c).error());
  // The edit is decided where it is stored, on the role as stored then, so
  // that an edit made meanwhile is neither written over nor missed. The
  // database is held there: the actor's rank and rights are read before,
  // and the name is cleaned before, which takes as long as the name is.
  const Rank rank = cx.actor.rank();
  const Perms held = cx.actor.perms();
  const std::optional<std::string> name = r.name ? clean_role_name(*r.name) : std::nullopt;
  Check decided;
  const auto decide = [&](db::RoleChange& change, std::span<const records::RoleInfo> roles) {
    decided = decide_edit(r, name, rank, held, change, roles);
    return decided.ok();
  };
  auto edited = db::edit_role(cx.hub.db, r.role_id, decide);
  if (!edited) return internal_error(edited.error());
  if (!edited->before) return not_found("No such role.");
  if (!decided) return fail(std::move(decided).error());
  const db::RoleChange& stored = *edited->stored;
  if (stored.neighbour) hub::broadcast(cx.hub, events::RoleUpserted{*stored.neighbour});
  hub::broadcast(cx.hub, events::RoleUpserted{stored.role});
  // The rights it gives reach whoever holds it; rather than read who does,
  // every member with a session is read again, as seldom as roles change.
  // Read after the commit, they are what is stored by then.
  if (edited->perms_changed()) hub::refresh_all_facts(cx.hub);
  return ok();
}

Reply delete_role(Context& cx, const requests::DeleteRole& r) {
  if (auto c = check_manage_roles(cx); !c) return fail(std::move(c).error());
  const auto role = db::role_by_id(cx.hub.db, r.role_id);
  if (!role) return ok();
  if (!cx.actor.outranks(role->position)) return forbidden(std::string(kAboveYou));
  auto holders = db::delete_role(cx.hub.db, r.role_id);
  if (!holders) return internal_error(holders.error());
  hub::refresh_facts(cx.hub, *holders);
  hub::broadcast(cx.hub, events::RoleDeleted{r.role_id});
  for (const auto& holder : *holders) {
    announce_member(cx.hub, holder);
    hub::refresh_channels(cx.hub, holder);
  }
  return ok();
}

Reply set_member_roles(Context& cx, const requests::SetMemberRoles& r) {
  if (auto c = check_manage_roles(cx); !c) return fail(std::move(c).error());
  auto target = active_member(cx, r.user_id);
  if (!target) return fail(std::move(target).error());
  const bool self = r.user_id == cx.user();
  if (!self && !cx.actor.is_staff() && top_role_position(cx.hub, r.user_id) >= cx.actor.rank()) {
    return forbidden("You can only change the roles of people below you.");
  }
  if (target->role == records::MemberRole::owner && !cx.actor.is_owner()) {
    return forbidden("Only the owner can change the owner's roles.");
  }
  auto wanted = known_role_ids(cx, r.roles);
  if (!wanted) return fail(std::move(wanted).error());

  // Only the roles that change are checked: first those taken away, then
  // those given.
  const auto held = db::member_role_ids(cx.hub.db, r.user_id);
  const auto& roles = cx.actor.roles();
  const Perms actor_perms = cx.actor.perms();
  auto check_change = [&](std::int64_t id, bool added) -> Check {
    const auto it = std::find_if(roles.begin(), roles.end(), [&](const auto& x) { return x.id == id; });
    if (it == roles.end()) return {};
    if (!cx.actor.outranks(it->position)) return forbidden(in_quotes(it->name) + " is at or above your own highest role.");
    if (added && (it->perms & ~actor_perms) != 0) return forbidden(in_quotes(it->name) + " has permissions you don't have.");
    return {};
  };
  for (std::int64_t id : held) {
    if (std::find(wanted->begin(), wanted->end(), id) != wanted->end()) continue;
    if (auto c = check_change(id, false); !c) return fail(std::move(c).error());
  }
  for (std::int64_t id : *wanted) {
    if (std::find(held.begin(), held.end(), id) != held.end()) continue;
    if (auto c = check_change(id, true); !c) return fail(std::move(c).error());
  }
  if (auto stored = db::set_member_roles(cx.hub.db, r.user_id, *wanted); !stored) return internal_error(stored.error());
  hub::refresh_facts(cx.hub, r.user_id);
  announce_member(cx.hub, r.user_id);
  hub::refresh_channels(cx.hub, r.user_id);
  return ok();
}

}  // namespace qev::conn
