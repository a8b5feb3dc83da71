#include "server/app/casino.hpp"

#include "base/log.hpp"

#include "casino/recovery.hpp"
#include "casino/service.hpp"
#include "casino/staff.hpp"
#include "poker/os_random.hpp"
#include "server/conn/gm_cert.hpp"
#include "server/directory/signer.hpp"
#include "server/hub/casino_link.hpp"
#include "server/hub/work_order.hpp"

namespace qev::server {

namespace {

// Certificates signed with the server's own key and checked against the
// trust anchor; the casino sees neither.
class GmCertifier final : public casino::Certifier {
 public:
  GmCertifier(const directory::ServerSigner* signer, std::optional<conn::GmAnchor> anchor)
      : anchor_(anchor) {
    if (signer != nullptr) signer_ = *signer;
  }

  Result<requests::SignedGm, std::string> issue(std::string_view uid, bool home_owner, records::GmRole role,
                                                std::uint64_t now_ms) const override {
    if (!signer_) return fail(std::string("this server can't sign certificates"));
    return conn::issue_gm_cert(*signer_, uid, home_owner, role, now_ms);
  }

  Result<stored::GmCert, std::string> verify(const requests::SignedGm& shown, std::string_view uid,
                                             std::uint64_t now_ms) const override {
    // Without an anchor no server is the home server, and nothing it
    // signed can be told from anyone else's.
    if (!anchor_) return fail(std::string("that certificate isn't from the Game Masters' home server"));
    return conn::verify_gm_cert(shown, *anchor_, uid, now_ms);
  }

 private:
  std::optional<directory::ServerSigner> signer_;  // none when the server's key can't sign
  std::optional<conn::GmAnchor> anchor_;
};

}  // namespace

asio::awaitable<void> open_casino(std::shared_ptr<hub::Hub> hub, asio::any_io_executor executor) {
  const auto home = conn::gm_home_key(hub->env);
  auto staff = std::make_shared<casino::Staff>(home && *home == hub->fingerprint,
                                               std::make_shared<GmCertifier>(hub->signing_key.get(), home));
  casino::Parts parts{hub->db,
                      hub->clock,
                      std::make_unique<poker::SystemRandom>(),
                      hub::casino_sender(hub),
                      std::move(staff),
                      &hub::pause_background_work,
                      &hub::background_pause_due};
  // The asker's facts come with her request; those of the others at her
  // tables from the sessions that hold them.
  parts.members = hub->facts;
  auto service = std::make_shared<casino::Service>(std::move(executor), std::move(parts));
  auto recovering = service->call([](casino::Casino& c) { casino::recover(c); });
  co_await std::move(recovering);
  hub->casino.set(std::move(service));
}

asio::awaitable<void> close_casino(std::shared_ptr<hub::Hub> hub) {
  casino::Service* service = hub::casino(*hub);
  if (!service) co_return;
  auto storing = service->call([](casino::Casino& c) { return c.state.meta.flush(c.env.db); });
  const Status stored = co_await std::move(storing);
  if (!stored) log::error("qev_server", "storing the casino's books: " + stored.error().chain());
}

}  // namespace qev::server
