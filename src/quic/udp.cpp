#include "quic/udp.hpp"

#include "platform/error_text.hpp"
#include "quic/detail/addresses.hpp"
#include "quic/detail/endpoint_core.hpp"
#include "quic/detail/native_udp.hpp"

namespace qev::udp {

namespace {

Error socket_error(const std::error_code& ec) { return Error(platform::error_text(ec)); }

}  // namespace

// ---- Socket ----

std::size_t Socket::send_many(std::span<const Transmit> transmits, std::error_code& ec) {
  for (std::size_t i = 0; i < transmits.size(); ++i) {
    if (std::error_code e = send(transmits[i])) {
      ec = e;
      return i;
    }
  }
  return transmits.size();
}

// ---- PlainUdp ----

std::error_code PlainUdp::send(const Transmit& t) {
  std::error_code ec;
  socket_.send_to(asio::buffer(t.contents.data(), t.contents.size()), t.destination, 0, ec);
  return ec;
}

Result<std::size_t, std::error_code> PlainUdp::receive(std::span<const std::span<std::uint8_t>> buffers,
                                                       std::span<RecvMeta> meta) {
  asio::ip::udp::endpoint source;
  std::error_code ec;
  const std::size_t n = socket_.receive_from(asio::buffer(buffers[0].data(), buffers[0].size()), source, 0, ec);
  if (ec) return fail(ec);
  meta[0] = RecvMeta{source, n, n, 0, std::nullopt};
  return std::size_t{1};
}

Result<asio::ip::udp::endpoint, std::error_code> PlainUdp::local_address() const {
  std::error_code ec;
  auto ep = socket_.local_endpoint(ec);
  if (ec) return fail(ec);
  return ep;
}

std::string PlainUdp::describe() const {
  auto local = local_address();
  return "PlainUdp { local: " + (local ? detail::endpoint_text(*local) : std::string("none")) + " }";
}

// ---- binding ----

namespace {

Result<Bound> bind_on(const asio::ip::udp::endpoint& bind, quic::EndpointConfig config,
                      std::optional<quic::ServerConfig> server, std::vector<asio::io_context*> workers);

}  // namespace

Result<Bound> bind_endpoint(const asio::ip::udp::endpoint& bind, quic::EndpointConfig config,
                            std::optional<quic::ServerConfig> server, asio::io_context& runtime) {
  return bind_on(bind, std::move(config), std::move(server), std::vector<asio::io_context*>{&runtime});
}

Result<Bound> bind_endpoint(const asio::ip::udp::endpoint& bind, quic::EndpointConfig config,
                            std::optional<quic::ServerConfig> server, std::vector<asio::io_context*> workers) {
  config.one_thread_per_context = true;
  return bind_on(bind, std::move(config), std::move(server), std::move(workers));
}

namespace {

using Configure = std::function<std::error_code(asio::ip::udp::socket::native_handle_type, bool)>;

// The sockets of a port's group, one for each worker; none where the
// endpoint reads one socket.
struct Group {
  std::vector<std::unique_ptr<Socket>> sockets;
  // Where the system shares ports but would not keep this one's group to
  // the server's sockets: why.
  std::optional<Error> refused;
};

// A socket for each of `workers` on the address `first` is bound to,
// sharing its port (share_port), each on its worker's context, configured
// and non-blocking: the system then hands each peer's datagrams always to
// the same one of them, and a connection that lives on the worker whose
// socket had its client's first packet is read where it lives, with no
// hand-off between threads. The group is kept to these sockets
// (keep_group_to_first, seal_group): another program that asks to share the
// port gets none of the peers. `first`, bound alone, is what keeps the port
// from anyone else's group (a second server started on it gets "address in
// use"): it goes just before the group binds, and only once every socket of
// the group took its options. No sockets, with `first` as it was, where the
// system shares no port that way, a socket refused an option or the group
// could not be kept to the server's sockets; an error when the group could
// not bind.
Result<Group> port_group(asio::ip::udp::socket& first, const std::vector<asio::io_context*>& workers,
                         const quic::EndpointConfig& config, const Configure& configure) {
  std::error_code ec;
  const asio::ip::udp::endpoint at = first.local_endpoint(ec);
  if (ec) return Group{};
  const bool ipv6 = at.address().is_v6();
  std::vector<asio::ip::udp::socket> group;
  for (asio::io_context* worker : workers) {
    asio::ip::udp::socket s(*worker);
    s.open(at.protocol(), ec);
    if (!ec && ipv6) (void)detail::dual_stack(s);
    if (!ec) ec = detail::share_port(s);
    if (ec) return Group{};
    // The first to bind starts the group, with the program already on it.
    if (group.empty()) {
      const std::error_code kept = config.keep_group ? config.keep_group(s.native_handle(), workers.size())
                                                     : detail::keep_group_to_first(s.native_handle(), workers.size());
      if (kept) return Group{{}, socket_error(kept)};
    }
    ec = configure(s.native_handle(), ipv6);
    if (!ec) s.non_blocking(true, ec);
    if (ec) return Group{};
    group.push_back(std::move(s));
  }
  first.close(ec);
  for (asio::ip::udp::socket& s : group) {
    s.bind(at, ec);
    if (ec) return fail(socket_error(ec));
  }
  detail::seal_group(group);
  Group made;
  for (asio::ip::udp::socket& s : group) made.sockets.push_back(detail::make_native(std::move(s), config));
  return made;
}

Result<Bound> bind_on(const asio::ip::udp::endpoint& bind, quic::EndpointConfig config,
                      std::optional<quic::ServerConfig> server, std::vector<asio::io_context*> workers) {
  asio::io_context& runtime = *workers.front();
  const bool ipv6 = bind.address().is_v6();
  std::error_code ec;
  asio::ip::udp::socket first(runtime);
  first.open(bind.protocol(), ec);
  if (ec) return fail(socket_error(ec).context("opening a UDP socket"));
  if (ipv6) (void)detail::dual_stack(first);
  first.bind(bind, ec);
  if (ec) return fail(socket_error(ec));

  const Configure configure = config.configure_socket ? config.configure_socket : configure_native;
  std::error_code refused = configure(first.native_handle(), ipv6);
  if (!refused) first.non_blocking(true, refused);
  if (!refused) {
    Group group;
    // A server's connections are spread over its workers: each reads a
    // socket of its own where the system can spread the peers itself.
    if (server && workers.size() > 1 && config.one_thread_per_context) {
      auto made = port_group(first, workers, config, configure);
      if (!made) return fail(std::move(made).error());
      group = std::move(*made);
    }
    std::vector<std::unique_ptr<Socket>> sockets = std::move(group.sockets);
    if (sockets.empty()) sockets.push_back(detail::make_native(std::move(first), config));
    const std::size_t granted = detail::receive_buffer_of(sockets.front()->asio_socket());
    return Bound{quic::detail::EndpointCore::create(std::move(workers), std::move(sockets), std::move(config),
                                                    std::move(server)),
                 std::nullopt, granted, std::move(group.refused)};
  }
  // Asio reports system errors in its own category.
  if (refused == std::errc::address_in_use || refused == asio::error::address_in_use)
    return fail(socket_error(refused));

  // The stack refused our options: a plain socket, bound once more.
  first.close(ec);
  asio::ip::udp::socket second(runtime);
  second.open(bind.protocol(), ec);
  if (ec) return fail(socket_error(ec).context("opening a UDP socket"));
  if (ipv6) (void)detail::dual_stack(second);
  second.bind(bind, ec);
  if (ec) return fail(socket_error(ec));
  second.non_blocking(true, ec);
  if (ec) return fail(socket_error(ec).context("making the UDP socket non-blocking"));
  const std::size_t granted = detail::receive_buffer_of(second);
  auto socket = std::make_unique<PlainUdp>(std::move(second));
  return Bound{quic::detail::EndpointCore::create(std::move(workers), std::move(socket), std::move(config),
                                                  std::move(server)),
               socket_error(refused), granted, std::nullopt};
}

}  // namespace

}  // namespace qev::udp
