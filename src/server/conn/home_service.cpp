#include "server/conn/home_service.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "server/conn/request_pool.hpp"
#include "server/directory/short_links.hpp"

namespace qev::conn {

// Both run on the request pool: they read and write the database between
// their waits for the home service.
void start_vanity_claim(std::shared_ptr<hub::Hub> hub, std::shared_ptr<hub::Standing> standing, std::string user,
                        std::optional<std::string> code, hub::Outbox outbox, std::uint64_t request_id) {
  asio::co_spawn(request_pool(),
                 directory::claim_vanity_task(std::move(user), std::move(code), std::move(hub), std::move(outbox),
                                              request_id, std::move(standing)),
                 asio::detached);
}

void start_invite_listing(std::shared_ptr<hub::Hub> hub, events::InviteCreated event, hub::Outbox outbox,
                          std::uint64_t request_id) {
  asio::co_spawn(request_pool(),
                 directory::list_invite_task(std::move(event), std::move(hub), std::move(outbox), request_id),
                 asio::detached);
}

}  // namespace qev::conn
