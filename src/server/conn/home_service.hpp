// The session's hand-over of the two requests that are answered after the
// home service: the vanity claim and the listing of a new invite. Each runs
// as a task of its own and queues its reply on the session's outbox with the
// request's id (none for id 0).
//
// Thread safety: may be called from any thread; the tasks run on `executor`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "proto/events.hpp"
#include "server/hub/outbox.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

void start_vanity_claim(const asio::any_io_executor& executor, std::shared_ptr<hub::Hub> hub, std::string user,
                        std::optional<std::string> code, hub::Outbox outbox, std::uint64_t request_id);

void start_invite_listing(const asio::any_io_executor& executor, std::shared_ptr<hub::Hub> hub,
                          events::InviteCreated event, hub::Outbox outbox, std::uint64_t request_id);

}  // namespace qev::conn
