// The connection tests' bench with the casino open: ConnServerTest's server
// and hub, and a casino.Service over the hub's database and the hub's
// member facts on a thread of its own, recovered as start-up recovers it
// and set in the hub, so that a member's `poker` request goes through the
// request loop to the casino as in the server.
#pragma once

#include <future>
#include <memory>

#include "casino/service.hpp"
#include "server_fixture.hpp"

namespace qev::conn::testing {

class ConnCasinoTest : public ConnServerTest {
 protected:
  ConnCasinoTest();

  casino::Service& casino() { return *service_; }

  // Queues a call that holds the casino's executor until `released` is
  // set, in the group of the calls before it; ready once it holds it.
  std::future<void> hold_casino(std::shared_future<void> released);

  // Waits, for a while, until the casino has `n` operations queued.
  bool casino_waits_for(std::size_t n);

 private:
  std::shared_ptr<casino::Service> service_;  // the hub's too
};

}  // namespace qev::conn::testing
