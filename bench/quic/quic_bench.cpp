// QUIC over loopback: bulk stream throughput, datagram rate and handshakes
// per second, with the server and the client on runtimes of their own.
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "support/quic_client.hpp"

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using namespace qev;
using namespace std::chrono_literals;

quic::TransportConfig bench_transport() {
  quic::TransportConfig t;
  t.datagram_send_buffer = 1024 * 1024;  // measure the path, not the drop policy
  t.datagram_receive_buffer = 4 * 1024 * 1024;
  return t;
}

// Counts what reaches the server: stream bytes read and datagrams.
struct Sink {
  std::atomic<std::uint64_t> stream_bytes{0};
  std::atomic<std::uint64_t> datagrams{0};
};

asio::awaitable<void> drain_streams(quic::Connection c, std::shared_ptr<Sink> sink) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto in = co_await c.accept_uni();
    if (!in) co_return;
    auto reader = [](quic::RecvStream s, std::shared_ptr<Sink> sink) -> asio::awaitable<void> {
      std::vector<std::uint8_t> buf(256 * 1024);
      for (;;) {
        auto n = co_await s.read_some(buf);
        if (!n || *n == 0) co_return;
        sink->stream_bytes += *n;
      }
    };
    auto task = reader(std::move(*in), sink);
    asio::co_spawn(ex, std::move(task), asio::detached);
  }
}

asio::awaitable<void> count_datagrams(quic::Connection c, std::shared_ptr<Sink> sink) {
  for (;;) {
    auto d = co_await c.read_datagram();
    if (!d) co_return;
    ++sink->datagrams;
  }
}

asio::awaitable<void> serve(quic::Endpoint server, std::shared_ptr<Sink> sink) {
  auto ex = co_await asio::this_coro::executor;
  while (auto in = co_await server.accept()) {
    auto conn = in->accept();
    if (!conn) continue;
    auto streams = drain_streams(*conn, sink);
    auto dgrams = count_datagrams(*conn, sink);
    asio::co_spawn(ex, std::move(streams), asio::detached);
    asio::co_spawn(ex, std::move(dgrams), asio::detached);
  }
}

// A server on one runtime and a connected client on another.
struct Loopback {
  test::Runtime server_rt{2};
  test::Runtime client_rt{2};
  quic::Endpoint server;
  quic::Endpoint client_endpoint;
  quic::Connection client;
  quic::ClientConfig client_config;
  std::shared_ptr<Sink> sink = std::make_shared<Sink>();

  Loopback() {
    auto id = tls::make_identity({"qev", "localhost"});
    if (!id) throw std::runtime_error(id.error().chain());
    auto config = tls::server_config(*id, {"vorne/1"}, bench_transport());
    if (!config) throw std::runtime_error(config.error().chain());
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config, server_rt.context());
    if (!bound) throw std::runtime_error(bound.error().chain());
    server = bound->endpoint;
    asio::co_spawn(server_rt.context(), serve(server, sink), asio::detached);

    auto cc = quic::client_config({"vorne/1"}, quic::CertificateCheck::pin(id->fingerprint), bench_transport());
    if (!cc) throw std::runtime_error(cc.error().chain());
    client_config = *cc;
    auto c = test::connect(client_rt.context(), server.local_address(), {"vorne/1"},
                           quic::CertificateCheck::pin(id->fingerprint), bench_transport());
    if (!c) throw std::runtime_error(c.error().chain());
    client_endpoint = c->endpoint;
    client = c->connection;
    auto hs = client_rt.run(client.handshake());
    if (!hs) throw std::runtime_error(hs.error().text());
  }

  ~Loopback() {
    client_endpoint.close(0, "done");
    server.close(0, "done");
    client_rt.run(client_endpoint.wait_idle(1s));
    server_rt.run(server.wait_idle(1s));
  }
};

Loopback& loopback() {
  static Loopback lb;
  return lb;
}

// Waits until `done()` holds, checking every 100 µs on the runtime.
asio::awaitable<void> until(std::function<bool()> done) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  while (!done()) {
    t.expires_after(100us);
    co_await t.async_wait(asio::use_awaitable);
  }
}

void BM_StreamThroughput(benchmark::State& state) {
  Loopback& lb = loopback();
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
  const std::vector<std::uint8_t> data(size, 0x5a);
  std::uint64_t total = 0;
  for (auto _ : state) {
    const std::uint64_t target = lb.sink->stream_bytes.load() + size;
    lb.client_rt.run([&]() -> asio::awaitable<void> {
      auto s = co_await lb.client.open_uni();
      if (!s) throw std::runtime_error(s.error().text());
      for (std::size_t off = 0; off < size; off += 1024 * 1024) {
        auto w = co_await s->write_all(std::span(data).subspan(off, std::min<std::size_t>(1024 * 1024, size - off)));
        if (!w) throw std::runtime_error(w.error().text());
      }
      s->finish();
      // Named, not a temporary: GCC 12 mishandles closures inside co_await.
      std::function<bool()> arrived = [&] { return lb.sink->stream_bytes.load() >= target; };
      co_await until(arrived);
    }());
    total += size;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamThroughput)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DatagramRate(benchmark::State& state) {
  Loopback& lb = loopback();
  const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0xa1);
  constexpr int kPerIteration = 10000;
  std::uint64_t received = 0;
  for (auto _ : state) {
    const std::uint64_t before = lb.sink->datagrams.load();
    lb.client_rt.run([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      const SharedBytes shared = SharedBytes::copy_of(payload);
      for (int i = 0; i < kPerIteration; ++i) {
        (void)lb.client.send_datagram(shared);
        if (i % 32 == 31) co_await asio::post(ex, asio::use_awaitable);  // let the connection send
      }
      // Whatever arrives within 20 ms of the last send counts.
      using namespace asio::experimental::awaitable_operators;
      asio::steady_timer t(ex, 20ms);
      std::function<bool()> all_in = [&] { return lb.sink->datagrams.load() - before >= kPerIteration; };
      auto wait_all = until(all_in);
      auto wait_time = t.async_wait(asio::use_awaitable);
      auto race = std::move(wait_all) || std::move(wait_time);
      co_await std::move(race);
    }());
    received += lb.sink->datagrams.load() - before;
  }
  state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  state.counters["delivered %"] = 100.0 * static_cast<double>(received) /
                                  (static_cast<double>(state.iterations()) * kPerIteration);
}
BENCHMARK(BM_DatagramRate)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Handshakes(benchmark::State& state) {
  Loopback& lb = loopback();
  const int parallel = static_cast<int>(state.range(0));
  std::uint64_t done = 0;
  for (auto _ : state) {
    lb.client_rt.run([&]() -> asio::awaitable<void> {
      std::vector<quic::Connection> conns;
      for (int i = 0; i < parallel; ++i) {
        auto c = lb.client_endpoint.connect(lb.server.local_address(), lb.client_config);
        if (!c) throw std::runtime_error(c.error().text());
        conns.push_back(*c);
      }
      for (auto& c : conns) {
        auto hs = co_await c.handshake();
        if (!hs) throw std::runtime_error(hs.error().text());
        c.close(0, "bye");
      }
    }());
    done += static_cast<std::uint64_t>(parallel);
  }
  state.counters["handshakes/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Handshakes)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
