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

  auto configure = config.configure_socket ? config.configure_socket : configure_native;
  std::error_code refused = configure(first.native_handle(), ipv6);
  if (!refused) first.non_blocking(true, refused);
  if (!refused) {
    auto socket = detail::make_native(std::move(first), config);
    const std::size_t granted = detail::receive_buffer_of(socket->asio_socket());
    return Bound{quic::detail::EndpointCore::create(std::move(workers), std::move(socket), std::move(config),
                                                    std::move(server)),
                 std::nullopt, granted};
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
               socket_error(refused), granted};
}

}  // namespace

}  // namespace qev::udp
