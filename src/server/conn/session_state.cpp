/*
 * Sets up a logged-in session's state and charges its rate buckets, reading the time from the
 * hub's clock in both places.
 */
#include "server/conn/session_state.hpp"

#include "server/hub/facts.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/login.hpp"

namespace qev::conn {

// The standing, facts and buckets are initialized through the member `hub`, so it must stay
// declared before them.
SessionState::SessionState(std::shared_ptr<hub::Hub> h, std::string user, hub::SessionId id, bool groups_flag,
                           std::uint8_t client_level)
    : hub(std::move(h)),
      user_id(std::move(user)),
      session(id),
      groups(groups_flag),
      level(client_level),
      standing(hub::standing_of(*hub, id)),
      facts(hub::facts_of(*hub, id)),
      buckets(hub->clock->now()) {}

bool SessionState::take(Bucket& bucket, double cost) { return bucket.take(cost, hub->clock->now()); }

}  // namespace qev::conn
