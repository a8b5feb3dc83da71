#include "server/app/casino.hpp"

#include "casino/recovery.hpp"
#include "casino/service.hpp"
#include "casino/staff.hpp"
#include "poker/os_random.hpp"
#include "server/conn/gm_cert.hpp"
#include "server/hub/casino_link.hpp"

namespace qev::server {

asio::awaitable<void> open_casino(std::shared_ptr<hub::Hub> hub, asio::any_io_executor executor) {
  const auto home = conn::gm_home_key(hub->env);
  auto staff = std::make_shared<casino::Staff>(home && *home == hub->fingerprint);
  auto service = std::make_shared<casino::Service>(
      std::move(executor), casino::Parts{hub->db, hub::casino_clock(hub->clock),
                                         std::make_unique<poker::SystemRandom>(), hub::casino_sender(hub),
                                         std::move(staff)});
  auto recovering = service->call([](casino::Casino& c) { casino::recover(c); });
  co_await std::move(recovering);
  hub->casino.set(std::move(service));
}

}  // namespace qev::server
