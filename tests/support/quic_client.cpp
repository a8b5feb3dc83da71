/*
 * Lets blocking test code run coroutines on a pool of threads, and connects clients over loopback.
 */
#include "quic_client.hpp"

#include "quic/udp.hpp"

namespace qev::test {

Runtime::Runtime(int threads) : guard_(asio::make_work_guard(ctx_)) {
  // The guard already exists here, so ctx_.run() does not return for lack of work.
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { ctx_.run(); });
}

void Runtime::run(asio::awaitable<void> a, std::chrono::milliseconds limit) {
  auto f = asio::co_spawn(strand(), std::move(a), asio::use_future);
  if (f.wait_for(limit) != std::future_status::ready) timed_out(limit);
  // Rethrows in the test's thread what the coroutine threw.
  f.get();
}

void Runtime::timed_out(std::chrono::milliseconds limit) {
  throw std::runtime_error("coroutine timed out after " + std::to_string(limit.count()) + " ms");
}

Runtime::~Runtime() {
  guard_.reset();
  // Unfinished coroutines would keep run() going after the guard is gone; stopping the context
  // lets the joins return.
  ctx_.stop();
  for (auto& t : threads_) t.join();
}

Result<Client> connect(asio::io_context& ctx, const asio::ip::udp::endpoint& server, std::vector<std::string> alpn,
                       quic::CertificateCheck check, quic::TransportConfig transport) {
  auto config = quic::client_config(std::move(alpn), check, transport);
  if (!config) return fail(std::move(config).error());
  // The local address follows the server's family, and port 0 lets the system pick a free port.
  const asio::ip::udp::endpoint local(server.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                                               : asio::ip::address(asio::ip::address_v4::loopback()),
                                      0);
  auto bound = udp::bind_endpoint(local, {}, std::nullopt, ctx);
  if (!bound) return fail(std::move(bound).error().context("binding the client"));
  auto conn = bound->endpoint.connect(server, *config);
  if (!conn) return fail(Error(conn.error().text()));
  return Client{bound->endpoint, *conn};
}

}  // namespace qev::test
