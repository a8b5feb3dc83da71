/*
 * Changes the stored relations between the caller and one other member, and reports the outcome to
 * both. Rows have a direction: an ask is one row from the asker, a friendship is two rows, one
 * each way, and a block is one row from the blocker. The arms check the id, change rows, and end
 * in a shared step that reads the relation again from each side. That step has to come after the
 * last change, or the two would be told the old state.
 */
#include "server/conn/arms/friends.hpp"

#include <array>

#include "db/members.hpp"
#include "db/relations.hpp"
#include "server/conn/checks.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

using db::StoredRelation;

// The kinds of row that a removal may take away. Neither list names `blocked`, so ending a
// friendship or clearing an ask leaves a block in place.
constexpr std::array kAskRows{StoredRelation::asked};
constexpr std::array kAskAndFriendRows{StoredRelation::asked, StoredRelation::friends};

// The two friends rows, one each way, after the asks between them went.
Check befriend(Context& cx, std::string_view other) {
  // The asks go first, so that none is left beside the friendship and read as a request still
  // waiting.
  if (auto s = db::remove_relation(cx.hub.db, cx.user(), other, kAskRows); !s) return internal_error(s.error());
  // One clock reading serves both rows, so the two halves of a friendship carry the same time.
  const auto now = cx.now_ms();
  if (auto s = db::add_relation(cx.hub.db, cx.user(), other, StoredRelation::friends, now); !s) {
    return internal_error(s.error());
  }
  if (auto s = db::add_relation(cx.hub.db, other, cx.user(), StoredRelation::friends, now); !s) {
    return internal_error(s.error());
  }
  return {};
}

Reply notified(Context& cx, std::string_view other) {
  notify_relation(cx, other);
  return ok();
}

}  // namespace

void notify_relation(Context& cx, std::string_view other) {
  // The arguments are swapped between the two reads because the answer depends on who looks: after
  // A asks B, the event to B names A and says `incoming`.
  hub::send_to_user(cx.hub, cx.user(),
                    events::RelationUpdated{std::string(other), db::relation_between(cx.hub.db, cx.user(), other)});
  hub::send_to_user(cx.hub, other,
                    events::RelationUpdated{cx.user(), db::relation_between(cx.hub.db, other, cx.user())});
}

Reply friend_request(Context& cx, const requests::FriendRequest& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  if (auto c = check_other_member(cx, r.user_id); !c) return fail(std::move(c).error());
  const auto other = db::user(cx.hub.db, r.user_id);
  if (!other) return internal_error(other.error());
  if (other->bot) return forbidden("Bots can't be friends.");
  auto outgoing = db::count_outgoing_requests(cx.hub.db, cx.user());
  if (!outgoing) return internal_error(outgoing.error());
  // Counted before the new ask is stored: 199 waiting requests let one more through, 200 do not.
  if (*outgoing >= kMaxOutgoingRequests) return bad_request("You have a lot of friend requests waiting already.");
  // The check covers both directions and gives one answer, so the caller isn't told who blocked
  // whom.
  auto blocked = db::blocked_either(cx.hub.db, cx.user(), r.user_id);
  if (!blocked) return internal_error(blocked.error());
  if (*blocked) return forbidden("You can't add this person as a friend.");

  // A block of either was refused above; a friendship or an own request
  // stays as it is.
  const auto now = db::relation_between(cx.hub.db, cx.user(), r.user_id);
  // If the other person has asked already, asking back is an acceptance: both become friends at
  // once and no second ask is stored.
  if (now == records::RelationKind::incoming) {
    if (auto c = befriend(cx, r.user_id); !c) return fail(std::move(c).error());
  } else if (!now) {
    // Only where no relation exists is an ask written. Repeating a request, or asking a friend,
    // writes nothing but still succeeds and notifies both.
    if (auto s = db::add_relation(cx.hub.db, cx.user(), r.user_id, StoredRelation::asked, cx.now_ms()); !s) {
      return internal_error(s.error());
    }
  }
  return notified(cx, r.user_id);
}

Reply friend_accept(Context& cx, const requests::FriendAccept& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  // This one test also refuses a second acceptance, since by then the relation is a friendship and
  // no longer `incoming`.
  if (db::relation_between(cx.hub.db, cx.user(), r.user_id) != records::RelationKind::incoming) {
    return bad_request("There's no friend request from them.");
  }
  if (auto c = befriend(cx, r.user_id); !c) return fail(std::move(c).error());
  return notified(cx, r.user_id);
}

Reply friend_remove(Context& cx, const requests::FriendRemove& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  // Serves for ending a friendship and for dropping a request. Nothing checks that one existed, so
  // a repeat still gets a normal reply.
  if (auto s = db::remove_relation(cx.hub.db, cx.user(), r.user_id, kAskAndFriendRows); !s) {
    return internal_error(s.error());
  }
  return notified(cx, r.user_id);
}

Reply block(Context& cx, const requests::Block& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  if (r.user_id == cx.user()) return bad_request("You can't block yourself.");
  // Friendship and asks are cleared before the block is stored, so that it doesn't stand beside an
  // older tie.
  if (auto s = db::remove_relation(cx.hub.db, cx.user(), r.user_id, kAskAndFriendRows); !s) {
    return internal_error(s.error());
  }
  if (auto s = db::add_relation(cx.hub.db, cx.user(), r.user_id, StoredRelation::blocked, cx.now_ms()); !s) {
    return internal_error(s.error());
  }
  // Runs once the block is in the database, and before the two members are told.
  hub::after_block(cx.hub, cx.user(), r.user_id);
  return notified(cx, r.user_id);
}

Reply unblock(Context& cx, const requests::Unblock& r) {
  if (auto c = parse_user_id(r.user_id); !c) return fail(std::move(c).error());
  if (auto s = db::unblock(cx.hub.db, cx.user(), r.user_id); !s) return internal_error(s.error());
  return notified(cx, r.user_id);
}

}  // namespace qev::conn
