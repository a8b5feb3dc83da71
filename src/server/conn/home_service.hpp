// The session's hand-over of the two requests that are answered after the
// home service: the vanity claim and the listing of a new invite. Each runs
// as a task of its own and queues its reply on the session's outbox with the
// request's id (none for id 0).
//
// Thread safety: may be called from any thread; the tasks run on the
// request pool.
#pragma once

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

namespace qev::conn {

// The claim's stores run as acts of the session's `standing`.
void start_vanity_claim(std::shared_ptr<hub::Hub> hub, std::shared_ptr<hub::Standing> standing, std::string user,
                        std::optional<std::string> code, hub::Outbox outbox, std::uint64_t request_id);

void start_invite_listing(std::shared_ptr<hub::Hub> hub, events::InviteCreated event, hub::Outbox outbox,
                          std::uint64_t request_id);

}  // namespace qev::conn
