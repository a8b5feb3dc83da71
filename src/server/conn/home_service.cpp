#include "server/conn/home_service.hpp"

#include "server/conn/frames.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"

namespace qev::conn {

// Until the home-service tasks are part of the server, a claim is refused
// as one that cannot reach the home service, and an invite is answered as
// it is.
void start_vanity_claim(const asio::any_io_executor&, std::shared_ptr<hub::Hub> hub, std::string,
                        std::optional<std::string>, hub::Outbox outbox, std::uint64_t request_id) {
  if (request_id == 0) return;
  const auto problem = hub::short_links_problem(*hub);
  hub::send_frame(outbox, error_frame(request_id, events::ErrorCode::bad_request,
                                      problem.value_or("Short links are off for this server.")));
}

void start_invite_listing(const asio::any_io_executor&, std::shared_ptr<hub::Hub>, events::InviteCreated event,
                          hub::Outbox outbox, std::uint64_t request_id) {
  if (request_id == 0) return;
  hub::send_frame(outbox, reply_frame(request_id, events::Event(std::move(event))));
}

}  // namespace qev::conn
