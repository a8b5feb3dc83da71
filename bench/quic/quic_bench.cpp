// QUIC over loopback, each figure beside its anchor, the same work done by
// the kernel alone in the same run:
// - steady stream throughput: a sender that never lets the stream run dry,
//   timed by the bytes the receiving application gets (anchor: TCP);
// - delivered datagrams per second: a sender that keeps a fixed number of
//   datagrams in flight, so what is timed is delivery, never a queue that
//   drops (anchor: bare UDP send and receive);
// - handshakes per second (no anchor: no bare library does a QUIC
//   handshake).
// The server and the client run on runtimes of their own. The ratios
// QUIC/anchor are printed after the table.
#include "../short_run.hpp"
#include "base/shared_bytes.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "support/quic_client.hpp"

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace qev;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bytes a stream iteration waits for, and datagrams a datagram iteration;
// the warm-up before a stream's iterations (half that for datagrams). A
// short run (short_run.hpp) has little of each and no warm-up.
const std::uint64_t kStreamBytesPerIteration = bench::shortened<std::uint64_t>(16 * 1024 * 1024, 256 * 1024);
const std::uint64_t kDatagramsPerIteration = bench::shortened<std::uint64_t>(4000, 200);
const double kWarmUp = bench::shortened(1.0, 0.0);
// Datagrams a sender keeps in flight: enough that the path, not the window,
// sets the pace, and few enough that neither the QUIC send queue nor the
// anchor's socket buffer ever drops one.
constexpr std::uint64_t kDatagramWindow = 256;
// In flight this long without any arriving: written off as lost.
constexpr auto kLossAfter = 50ms;

// Waits on the benchmark's thread until `done()` holds.
template <class F>
void wait_until(F done) {
  while (!done()) std::this_thread::sleep_for(20us);
}

// What a receiving application got, counted where it reads.
struct Sink {
  std::atomic<std::uint64_t> stream_bytes{0};
  std::atomic<std::uint64_t> datagrams{0};
};

// A sender's datagrams in flight: sent and not yet received nor written off.
class Flight {
 public:
  std::uint64_t sent = 0;

  // True when one more may go, with `received` arrived so far.
  bool may_send(std::uint64_t received) { return in_flight(received) < kDatagramWindow; }
  // True when nothing is in flight any more.
  bool settled(std::uint64_t received) { return in_flight(received) == 0; }

 private:
  // What is in flight, after writing off what has been too long without
  // anything arriving.
  std::uint64_t in_flight(std::uint64_t received) {
    received = std::min(received, sent);  // a late one of an earlier run
    const auto now = Clock::now();
    if (received != last_received_) {
      last_received_ = received;
      last_progress_ = now;
    }
    if (sent - lost_ > received && now - last_progress_ > kLossAfter) {
      lost_ = sent - received;
      last_progress_ = now;
    }
    lost_ = std::min(lost_, sent - received);  // late after all
    return sent - lost_ - received;
  }

  std::uint64_t lost_ = 0;
  std::uint64_t last_received_ = 0;
  Clock::time_point last_progress_ = Clock::now();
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
        sink->stream_bytes.fetch_add(*n, std::memory_order_relaxed);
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
    sink->datagrams.fetch_add(1, std::memory_order_relaxed);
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

quic::TransportConfig bench_transport() {
  quic::TransportConfig t;
  t.datagram_send_buffer = 1024 * 1024;  // the window, not the queue, limits the sender
  t.datagram_receive_buffer = 4 * 1024 * 1024;
  return t;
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
  std::size_t server_receive_buffer = 0;

  Loopback() {
    auto id = tls::make_identity({"localhost"});
    if (!id) throw std::runtime_error(id.error().chain());
    auto config = tls::server_config(*id, {test::kAlpn}, bench_transport());
    if (!config) throw std::runtime_error(config.error().chain());
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config, server_rt.context());
    if (!bound) throw std::runtime_error(bound.error().chain());
    server = bound->endpoint;
    server_receive_buffer = bound->receive_buffer;
    asio::co_spawn(server_rt.context(), serve(server, sink), asio::detached);

    auto cc = quic::client_config({test::kAlpn}, quic::CertificateCheck::pin(id->fingerprint), bench_transport());
    if (!cc) throw std::runtime_error(cc.error().chain());
    client_config = *cc;
    auto c = test::connect(client_rt.context(), server.local_address(), {test::kAlpn},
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

// Times `iterations` of: wait until `delivered()` has grown by `per_iteration`.
template <class F>
void time_delivery(benchmark::State& state, std::uint64_t per_iteration, F delivered) {
  for (auto _ : state) {
    const std::uint64_t target = delivered() + per_iteration;
    wait_until([&] { return delivered() >= target; });
  }
}

// ---- streams ----

// Argument 1: each write hands over 1 MiB of one shared buffer, as the
// server sends frames; 0: each write is copied into the stream's buffer.
void BM_StreamThroughput(benchmark::State& state) {
  Loopback& lb = loopback();
  const bool shared = state.range(0) == 1;
  // A writer that keeps one stream full until told to stop.
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> written{0};
  auto writer = [&]() -> asio::awaitable<void> {
    const SharedBytes chunk(Bytes(1024 * 1024, 0x5a));
    auto s = co_await lb.client.open_uni();
    if (!s) throw std::runtime_error(s.error().text());
    while (!stop.load()) {
      // Named, not a temporary in a conditional: GCC 12 mishandles those.
      auto write = shared ? s->write_all(chunk) : s->write_all(chunk.view());
      if (!co_await std::move(write)) throw std::runtime_error("stream write failed");
      written += chunk.size();
    }
    s->finish();
  };
  const std::uint64_t before = lb.sink->stream_bytes.load();
  auto done = asio::co_spawn(lb.client_rt.context(), writer(), asio::use_future);
  time_delivery(state, kStreamBytesPerIteration, [&] { return lb.sink->stream_bytes.load(); });
  stop = true;
  done.get();
  // Let what is still in flight arrive before the next benchmark starts.
  wait_until([&] { return lb.sink->stream_bytes.load() - before >= written.load(); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamBytesPerIteration));
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kStreamBytesPerIteration) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamThroughput)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp);

// The anchor: one TCP connection on loopback, a sender thread that keeps it
// full and a reader thread with the QUIC reader's buffer size, both stopped
// when the benchmark ends.
class TcpLoopback {
 public:
  TcpLoopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("tcp listen");
    out_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(out_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("tcp connect");
    in_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    sender_ = std::thread([this] {
      const std::vector<std::uint8_t> chunk(1024 * 1024, 0x5a);
      while (!stop_.load()) {
        if (::send(out_, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
      }
    });
    reader_ = std::thread([this] {
      std::vector<std::uint8_t> buf(256 * 1024);
      for (;;) {
        const ssize_t n = ::recv(in_, buf.data(), buf.size(), 0);
        if (n <= 0) return;
        received.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
      }
    });
  }

  ~TcpLoopback() {
    stop_ = true;
    ::shutdown(in_, SHUT_RDWR);  // ends the reader, and with it the sender
    ::shutdown(out_, SHUT_RDWR);
    sender_.join();
    reader_.join();
    ::close(in_);
    ::close(out_);
  }

  std::atomic<std::uint64_t> received{0};

 private:
  int out_ = -1, in_ = -1;
  std::atomic<bool> stop_{false};
  std::thread sender_, reader_;
};

void BM_StreamThroughputTcp(benchmark::State& state) {
  TcpLoopback tcp;
  time_delivery(state, kStreamBytesPerIteration, [&] { return tcp.received.load(); });
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kStreamBytesPerIteration));
  state.counters["MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kStreamBytesPerIteration) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamThroughputTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp);

// ---- datagrams ----

void report_datagrams(benchmark::State& state, std::uint64_t sent, std::uint64_t received) {
  received = std::min(received, sent);  // late ones of an earlier run
  state.counters["datagrams/s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
  state.counters["delivered %"] = sent ? 100.0 * static_cast<double>(received) / static_cast<double>(sent) : 0.0;
}

void BM_DatagramDelivery(benchmark::State& state) {
  Loopback& lb = loopback();
  const SharedBytes payload(Bytes(static_cast<std::size_t>(state.range(0)), 0xa1));
  const std::uint64_t first = lb.sink->datagrams.load();
  Flight flight;
  for (auto _ : state) {
    lb.client_rt.run([&]() -> asio::awaitable<void> {
      auto ex = co_await asio::this_coro::executor;
      for (std::uint64_t i = 0; i < kDatagramsPerIteration; ++i) {
        while (!flight.may_send(lb.sink->datagrams.load() - first)) co_await asio::post(ex, asio::use_awaitable);
        (void)lb.client.send_datagram(payload);
        ++flight.sent;
      }
    }());
    wait_until([&] { return flight.settled(lb.sink->datagrams.load() - first); });
  }
  // Late ones still count as delivered; a datagram that never comes does not.
  const auto deadline = Clock::now() + 500ms;
  wait_until([&] { return lb.sink->datagrams.load() - first >= flight.sent || Clock::now() > deadline; });
  report_datagrams(state, flight.sent, lb.sink->datagrams.load() - first);
}
BENCHMARK(BM_DatagramDelivery)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp / 2);

// The anchor: one UDP socket sending to another on loopback with the same
// window, a reader thread counting.
void BM_DatagramDeliveryUdp(benchmark::State& state) {
  const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::connect(tx, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("udp setup");
  const int buffer = 8 * 1024 * 1024;  // as the QUIC endpoint asks for
  ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::atomic<std::uint64_t> received{0};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<std::uint8_t> buf(65536);
    while (!stop.load(std::memory_order_relaxed))
      if (::recv(rx, buf.data(), buf.size(), 0) > 0) received.fetch_add(1, std::memory_order_relaxed);
  });
  const std::vector<std::uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0xa1);
  Flight flight;
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < kDatagramsPerIteration; ++i) {
      while (!flight.may_send(received.load())) std::this_thread::yield();
      (void)::send(tx, payload.data(), payload.size(), 0);
      ++flight.sent;
    }
    wait_until([&] { return flight.settled(received.load()); });
  }
  report_datagrams(state, flight.sent, received.load());
  stop = true;
  (void)::send(tx, "x", 1, 0);  // wakes the reader
  reader.join();
  ::close(rx);
  ::close(tx);
}
BENCHMARK(BM_DatagramDeliveryUdp)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp / 2);

// ---- handshakes ----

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

// Prints the table as usual and keeps each run's main rate for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      for (const char* counter : {"MB/s", "datagrams/s"}) {
        auto it = r.counters.find(counter);
        if (it != r.counters.end()) rates_[r.run_name.function_name + "/" + r.run_name.args] = it->second.value;
      }
    }
  }

  void print_ratio(const std::string& what, const std::string& quic, const std::string& anchor) const {
    auto q = rates_.find(quic), a = rates_.find(anchor);
    if (q == rates_.end() || a == rates_.end() || a->second == 0) return;
    std::printf("%-32s QUIC/anchor = %.2f\n", what.c_str(), q->second / a->second);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.print_ratio("stream, copied writes (vs TCP)", "BM_StreamThroughput/0", "BM_StreamThroughputTcp/");
  reporter.print_ratio("stream, shared writes (vs TCP)", "BM_StreamThroughput/1", "BM_StreamThroughputTcp/");
  for (const std::string size : {"200", "1000"}) {
    reporter.print_ratio("datagrams of " + size + " B (vs UDP)", "BM_DatagramDelivery/" + size,
                         "BM_DatagramDeliveryUdp/" + size);
  }
  std::printf("server socket receive buffer granted: %zu bytes\n", loopback().server_receive_buffer);
  benchmark::Shutdown();
  return 0;
}
