// The two member requests that need the home service before they can be
// answered, each served by a task of its own so that the member's other
// requests go on meanwhile:
//   - set_vanity gives the community its own short code, changes it or
//     takes it away (claim_vanity_task);
//   - create_invite, while short links are on, lists the new invite so that
//     the reply can carry its short link (list_invite_task).
// Both ask the home-service task for an announcement made for them
// (directory::worker) and send their reply themselves, as {"re": the
// request's id, "ev": event}; nothing is sent for the request id 0.
//
// Thread safety: the tasks may run at once on any threads; claims wait for
// one another on the hub's vanity_lock.
#pragma once

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "proto/events.hpp"
#include "server/hub/outbox.hpp"

namespace qev::hub {
class Hub;
class Standing;
}

namespace qev::directory {

// The outcome of a vanity claim by `user`: the `invites` event (as for a
// member who sees every invite) when the code is the community's now, when
// it was taken away or when nothing changed; otherwise the `error` event:
//   bad_request  short links cannot work (the hub's recorded reason, else
//                "Short links are off for this server."); "Turn short
//                links on first."; the code's shape or reservation problem;
//                "That's one of this server's invites already. Pick
//                another."; "Couldn't reach qev.link: {why}. Try again in a
//                moment."; the home service's refusal text;
//   internal     the database's error while making the code the vanity;
//   banned       "You are not a member of this server." when the claiming
//                session's member is removed before the claim is settled
//                (its stores run as acts of `standing`, hub/standing.hpp).
// After a refusal the settings and invites are as before the claim (as far
// as undoing succeeds). Holds the hub's vanity_lock while it works.
asio::awaitable<events::Event> claim_vanity(std::shared_ptr<hub::Hub> hub, std::string user,
                                            std::optional<std::string> code,
                                            std::shared_ptr<hub::Standing> standing);

// claim_vanity, then the reply (after the lock is released).
asio::awaitable<void> claim_vanity_task(std::string user, std::optional<std::string> code,
                                        std::shared_ptr<hub::Hub> hub, hub::Outbox outbox,
                                        std::uint64_t request_id, std::shared_ptr<hub::Standing> standing);

// The `invite_created` event with short, short_problem, vanity and
// vanity_link worked out anew: the short link once the home service lists a
// listed invite, or why it works as a full link only; the vanity's short
// and full links while the vanity code has its invite. Never refuses.
asio::awaitable<events::InviteCreated> list_invite(std::shared_ptr<hub::Hub> hub,
                                                   events::InviteCreated event);

// list_invite, then the reply.
asio::awaitable<void> list_invite_task(events::InviteCreated event, std::shared_ptr<hub::Hub> hub,
                                       hub::Outbox outbox, std::uint64_t request_id);

}  // namespace qev::directory
