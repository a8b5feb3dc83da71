// The checks the dispatcher's arms share, with their exact refusals: rights,
// member ids, who can see and post in a conversation, blocks, the message
// bucket and the casino staff's limit on handing out roles.
//
// A conversation id names a public channel, a direct message or a group
// alike. A database failure behind a check refuses with `internal`: it never
// lets a request through, and never tells a client that something it can
// see does not exist.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"
#include "server/hub/conversation.hpp"

namespace qev::conn {

inline constexpr std::string_view kNoSuchChannel = "No such channel.";
inline constexpr std::string_view kNoSuchMember = "No such member.";

// Succeeds when the member holds all of `bits`; otherwise `forbidden` "You
// don't have permission to {what}.".
Check require(Context& cx, Perms bits, std::string_view what);

// A member id: exactly 43 characters decoding to a valid Ed25519 key;
// otherwise `not_found` "No such member.".
Check parse_user_id(std::string_view text);

// Another member of the community: the member's own id is `bad_request`
// "That's you."; an id without a row, or banned, is `not_found` "They aren't
// a member of this server.".
Check check_other_member(Context& cx, std::string_view user);

// The conversation when the member can see it (resolved once, from one
// read): a public channel that is not private or that the member may see
// (admins and the owner always), a direct message of which the member is
// one of the two, or a group that counts the member while the session knows
// groups. Anything else, an unknown id included, is `not_found` "No such
// channel.".
Result<hub::Conversation, Refusal> visible_conversation(Context& cx, std::int64_t channel_id);
Check visible_channel(Context& cx, std::int64_t channel_id);
// The same rule over a conversation resolved already (or its failure).
Result<hub::Conversation, Refusal> check_visible(Context& cx, Result<hub::Conversation> found);

// Whether the member may post in the conversation it can see: in a public
// channel admins and the owner always, others need a view role of a private
// channel and a post role of a read-only one, else `forbidden` "You don't
// have permission to send messages in this channel.". Direct messages and
// groups pass.
Check check_can_post(Context& cx, const hub::Conversation& conversation);

// Only in a direct message: when either of the two blocked the other,
// `forbidden` "You can't message this person.". Other conversations pass.
Check check_can_message(Context& cx, const hub::Conversation& conversation);

// check_visible, check_can_post and check_can_message in that order: the
// conversation a member may write to.
Result<hub::Conversation, Refusal> writable(Context& cx, Result<hub::Conversation> found);

// One token of the message bucket, else `rate_limited` "You're sending
// messages too fast.".
Check message_rate_limit(Context& cx);

// require "manage roles"; then, unless the member is the owner, a member on
// the casino's staff is `forbidden` "Qev Casino's staff don't give out
// roles: only the server's owner does.".
Check check_manage_roles(Context& cx);

// The ids among `ids` that name an existing role, ascending, each once.
// Errors: the role list cannot be read (`internal`).
Result<std::vector<std::int64_t>, Refusal> known_role_ids(Context& cx, std::span<const std::int64_t> ids);

}  // namespace qev::conn
