#include "server/app/run.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <optional>
#include <stop_token>

#include "base/log.hpp"
#include "db/invites.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "platform/console.hpp"
#include "platform/data_lock.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "platform/system_clock.hpp"
#include "poker/progress/levels.hpp"
#include "proto/invite.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "server/app/banner.hpp"
#include "server/app/casino.hpp"
#include "server/app/community.hpp"
#include "server/app/public_host.hpp"
#include "server/app/runtime.hpp"
#include "server/app/task_set.hpp"
#include "server/app/tasks.hpp"
#include "server/app/transport.hpp"
#include "server/directory/hosts.hpp"
#include "server/directory/loop.hpp"
#include "server/directory/signer.hpp"
#include "server/directory/stores.hpp"
#include "server/hub/afk.hpp"
#include "server/hub/feedback.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"
#include "server/hub/views.hpp"

namespace qev::server {
namespace {

constexpr std::string_view kTarget = "qev_server";
constexpr std::uint64_t kShutdownCode = 0;
constexpr std::string_view kShutdownReason = "server shutting down";

void write(std::FILE* out, std::string_view text) { platform::write_text(out, text); }

// The binding's errors, whichever form the transport gives them in.
[[maybe_unused]] Error as_error(const std::error_code& ec) { return Error(platform::error_text(ec)); }
[[maybe_unused]] Error as_error(Error e) { return e; }


// Lets go of the hub here, once nothing else holds it, so that its end (the
// casino's, then the database's with its last checkpoint) runs on this task
// and is over when this returns. What still holds it a moment after the
// tasks ended is a connection's media relay or file stream unwinding: it is
// waited for a few milliseconds at a time. False when something still held
// the hub at `deadline`; the hub is then kept until the process ends.
asio::awaitable<bool> release_hub(std::shared_ptr<hub::Hub> hub, std::chrono::steady_clock::time_point deadline) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  // Nothing can take the hub again once the tasks have ended: every other
  // holder got it from one that still holds it.
  while (hub.use_count() > 1) {
    if (std::chrono::steady_clock::now() >= deadline) {
      app::keep_until_exit(std::move(hub));
      co_return false;
    }
    pause.expires_after(std::chrono::milliseconds(2));
    auto waited = pause.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    (void)co_await std::move(waited);
  }
  hub.reset();
  co_return true;
}

// What start-up leaves running, and its end in the reverse order (run.hpp).
class Server final : public Running {
 public:
  Server(platform::DataFolderLock lock, TaskSet tasks, std::shared_ptr<hub::Hub> hub, quic::Endpoint endpoint,
         std::shared_ptr<directory::Community> community)
      : lock_(std::move(lock)),
        tasks_(std::move(tasks)),
        hub_(std::move(hub)),
        endpoint_(std::move(endpoint)),
        community_(std::move(community)) {}

  // Start-up's step 6. Every background task but the home-service task
  // runs off the I/O threads: the file sweep reads the database and deletes
  // files, giving memory back walks the heap, the AFK sweeps and feedback
  // rounds hold the hub state lock over every voice member. The
  // home-service task, like the accept loop, runs on the first I/O thread.
  // The accept loop comes last: no connection arrives before everything it
  // may use runs.
  void start_tasks(app::Runtime& runtime, std::optional<asio::awaitable<void>> home_service) {
    const std::stop_token stop = tasks_.stop_token();
    tasks_.spawn(runtime.serial(), tick_task(hub_, stop), "the tick task");
    tasks_.spawn(runtime.blocking(), file_sweeper(hub_, stop), "the file sweeper");
    tasks_.spawn(runtime.blocking(), memory_returner(hub_, stop), "the memory returner");
    tasks_.spawn(runtime.serial(), hub::afk_sweeper(hub_, stop), "the AFK sweeper");
    tasks_.spawn(runtime.serial(), hub::media_feedback(hub_, stop), "the video feedback");
    if (home_service) tasks_.spawn(runtime.executor(), std::move(*home_service), "the home-service task");
    tasks_.spawn(runtime.executor(), accept_loop(hub_, endpoint_, tasks_), "the accept loop");
  }

  asio::awaitable<void> stop() override {
    // 6. No connection attempt is taken any more and every connection
    // closes; a closed endpoint yields no more attempts, which ends the
    // accept loop.
    endpoint_.close(kShutdownCode, kShutdownReason);
    auto idle = endpoint_.wait_idle(kIdleWait);
    (void)co_await std::move(idle);
    tasks_.stop();
    auto ending = tasks_.ended(std::chrono::steady_clock::now() + kTaskWait);
    if (!co_await std::move(ending))
      log::warn(kTarget, "shutting down with " + std::to_string(tasks_.running()) + " tasks still running");
    // 5. After every operation queued on the casino; as one of the tasks,
    // so that a casino that never answers leaves the hub held (below)
    // rather than the end waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + kTaskWait;
    const auto executor = co_await asio::this_coro::executor;
    tasks_.spawn(executor, close_casino(hub_), "storing the casino's books");
    auto storing = tasks_.ended(deadline);
    (void)co_await std::move(storing);
    // 4-2. The listing source holds the hub too.
    community_.reset();
    auto releasing = release_hub(std::move(hub_), deadline);
    const bool released = co_await std::move(releasing);
    endpoint_ = quic::Endpoint();
    // 1. Only once the database is closed: a server started on the folder
    // from now on reads all this one wrote.
    if (released) {
      lock_ = platform::DataFolderLock();
    } else {
      log::warn(kTarget, "the hub is still in use: the data folder stays locked until this process ends");
      app::keep_until_exit(std::make_shared<platform::DataFolderLock>(std::move(lock_)));
    }
  }

  std::weak_ptr<hub::Hub> hub() const override { return hub_; }

  // A server dropped without its end (a failure inside it): nothing new
  // starts and every wait ends; what the tasks hold goes with them.
  ~Server() override {
    tasks_.stop();
    if (endpoint_) endpoint_.close(kShutdownCode, kShutdownReason);
  }

 private:
  // Held until the server has let go of its database: the folder is this
  // server's alone.
  platform::DataFolderLock lock_;
  TaskSet tasks_;
  std::shared_ptr<hub::Hub> hub_;
  quic::Endpoint endpoint_;
  // The home-service task holds the community only weakly.
  std::shared_ptr<directory::Community> community_;
};

// Short links work only with a home service, a host others can reach and
// a key that signs; otherwise the hub remembers why not. When they can, the
// hub gets the home-service task's handle, and the task itself is returned
// for start-up to start with the others.
std::optional<asio::awaitable<void>> decide_short_links(const std::shared_ptr<hub::Hub>& hub,
                                                        const RunOptions& options,
                                                        const tls::ServerIdentity& identity,
                                                        const std::shared_ptr<directory::Community>& community,
                                                        app::Runtime& runtime, std::stop_token stop) {
  if (!options.directory_url) {
    hub->short_links_problem.set("This server was started with short links off (--directory off).");
    return std::nullopt;
  }
  if (!directory::is_public_host(hub->public_host)) {
    hub->short_links_problem.set("Short links need an address others can reach, and this server's is " +
                                 hub->public_host +
                                 " (start it with --public-host and your public address or domain).");
    return std::nullopt;
  }
  auto signer = directory::signing_key(identity.cert, identity.key);
  if (!signer) {
    const std::string error = signer.error().chain();
    log::warn(kTarget, "short links are off: " + error);
    hub->short_links_problem.set("Short links can't work for this server: " + error + ".");
    return std::nullopt;
  }
  const std::string& url = *options.directory_url;
  directory::Loop loop = directory::make_loop({community, url, std::move(*signer), hub->clock,
                                               directory::https_poster(runtime.blocking(), url), std::move(stop)});
  hub->directory.set(std::move(loop.handle));
  return std::move(loop.task);
}

std::string banner_for(hub::Hub& hub, const RunOptions& options, const asio::ip::udp::endpoint& local,
                       bool public_host_stored) {
  BannerFacts facts;
  facts.name = hub::server_info(hub).name;
  facts.address = local;
  facts.data = options.data;
  if (auto code = db::invite_code_for_role(hub.db, records::MemberRole::owner, hub.clock->unix_ms()))
    facts.owner_link = hub::invite_link_for(hub, *code);
  facts.invite_link = hub::invite_link_for(hub, db::meta_get(hub.db, db::key::default_invite).value_or(""));
  facts.public_host_stored = public_host_stored;
  return banner_text(facts);
}

}  // namespace

namespace {

// The server's endpoint on `bind`, with a warning for each better way of
// running it that the system refused. Out of the start's coroutine: GCC 12
// takes the frame that would hold udp::Bound for a mismatched allocation.
Result<quic::Endpoint> bind_port(const asio::ip::udp::endpoint& bind, quic::ServerConfig config,
                                 app::Runtime& runtime) {
  auto bound = udp::bind_endpoint(bind, {}, std::move(config), runtime.io_contexts());
  if (!bound) {
    return fail(as_error(std::move(bound).error())
                    .context("binding UDP " + control::host_port(bind.address().to_string(), bind.port()) +
                             " (is another server already using this port?)"));
  }
  if (bound->refused) {
    log::warn(kTarget, "the network stack refused QUIC socket options (" + as_error(*bound->refused).message() +
                           "); using a plain UDP socket");
  }
  if (bound->ungrouped) {
    log::warn(kTarget, "the network stack can't keep a shared port to this server's sockets (" +
                           as_error(*bound->ungrouped).message() + "); the first I/O thread reads every datagram");
  }
  return bound->endpoint;
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<Running>>> start(app::Runtime& runtime, const RunOptions& options,
                                                       std::FILE* out) {
  // The lock comes before anything is read or changed: a second server on
  // the folder would give back chips still held at this one's tables.
  std::error_code ec;
  std::filesystem::create_directories(options.data, ec);
  if (ec) co_return fail(Error(platform::error_text(ec)).context("creating " + platform::utf8_text(options.data)));
  auto lock = platform::lock_data_folder(options.data);
  if (!lock) co_return fail(std::move(lock).error());
  // The server's one clock: the hub, the casino and the home-service task
  // all read it.
  std::shared_ptr<Clock> clock = platform::system_clock(runtime.serial());
  auto community = app::open_or_create_community({options.data, options.public_host, options.name},
                                                clock->unix_ms());
  if (!community) co_return fail(std::move(community).error());
  // Before the database is shared: every poker record read is brought onto
  // the current level curve.
  community->db.set_record_upgrade(&poker::progress::migrate_curve);
  const tls::ServerIdentity& identity = community->identity;

  auto config = tls::server_config(identity, alpn_protocols(), transport_config());
  if (!config) co_return fail(std::move(config).error());

  auto bound = bind_port(options.bind, std::move(*config), runtime);
  if (!bound) co_return fail(std::move(bound).error());
  quic::Endpoint endpoint = *bound;
  const asio::ip::udp::endpoint local = endpoint.local_address();

  const std::optional<std::string> stored = db::meta_get(community->db, db::key::public_host);
  const bool public_host_stored = stored && !stored->empty();
  // The LAN address is asked for only when it would be used.
  const bool needs_lan = !public_host_stored && !local.address().is_loopback();
  std::string public_host =
      settle_public_host(stored, local.address(), needs_lan ? lan_address() : std::nullopt);

  auto hub = hub::Hub::create({std::move(community->db), identity.fingerprint, std::move(public_host),
                               local.port(), options.data / "files", std::move(clock)});

  if (auto signer = directory::signing_key(identity.cert, identity.key)) {
    hub->signing_key.set(std::move(*signer));
  } else {
    log::warn(kTarget, "this server can't sign with its key: " + signer.error().chain());
  }
  auto listing_source = directory::hub_community(hub);
  TaskSet tasks;
  auto home_service = decide_short_links(hub, options, identity, listing_source, runtime, tasks.stop_token());

  if (const std::size_t n = db::refund_held_chips(hub->db); n > 0)
    log::info(kTarget, "gave " + std::to_string(n) + " people back the poker chips they had at tables");
  co_await open_casino(hub, runtime.casino());

  auto server = std::make_unique<Server>(std::move(*lock), tasks, hub, endpoint, std::move(listing_source));
  server->start_tasks(runtime, std::move(home_service));

  write(out, banner_for(*hub, options, local, public_host_stored));
  co_return std::unique_ptr<Running>(std::move(server));
}

asio::awaitable<void> serve_until_signal(platform::ShutdownSignals& signals, Running& running,
                                         std::FILE* out) {
  auto wait = signals.wait();
  co_await std::move(wait);
  write(out, "Shutting down...\n");
  auto stop = running.stop();
  co_await std::move(stop);
}

asio::awaitable<Status> serve_until_signal(Running& running, std::FILE* out) {
  auto signals = platform::ShutdownSignals::install(co_await asio::this_coro::executor);
  if (!signals) co_return fail(std::move(signals).error());
  auto serve = serve_until_signal(*signals, running, out);
  co_await std::move(serve);
  co_return Status{};
}

asio::awaitable<Status> run(app::Runtime& runtime, RunOptions options) {
  // Installed before start-up so that a signal that comes right after the
  // banner is not lost; a failure to install still ends the server only
  // after the banner, as if installed there.
  auto signals = platform::ShutdownSignals::install(runtime.executor());
  auto starting = start(runtime, options);
  auto started = co_await std::move(starting);
  if (!started) co_return fail(std::move(started).error());
  if (!signals) {
    auto stop = (*started)->stop();
    co_await std::move(stop);
    co_return fail(std::move(signals).error());
  }
  auto serve = serve_until_signal(*signals, **started, stdout);
  co_await std::move(serve);
  co_return Status{};
}

}  // namespace qev::server
