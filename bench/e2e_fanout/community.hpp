// The real qev-server on loopback for the end-to-end benchmarks of this
// folder, pinned to two processors (the clients run on the others), with
// members stored in its database and clients from many loopback addresses
// (the server admits a limited number of connections from one address).
// The clients' sockets count the datagrams they read: the packets the
// server sent them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "../relay_anchor.hpp"
#include "../server_binary.hpp"
#include "db/db.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "quic/detail/endpoint_core.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::bench {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline constexpr int kClientThreads = 4;

// The server's processors, the first two this process may use when it
// starts, and the clients' (the others).
struct Cpus {
  std::vector<int> server, client;
};
inline const Cpus& cpus() {
  static const Cpus split = [] {
    const std::vector<int> all = allowed_cpus();
    const auto n = std::min<std::ptrdiff_t>(kServerCpus, static_cast<std::ptrdiff_t>(all.size()));
    Cpus c{{all.begin(), all.begin() + n}, {all.begin() + n, all.end()}};
    if (c.client.empty()) c.client = all;
    return c;
  }();
  return split;
}

// The transport's own client socket, counting the datagrams it reads. It
// waits on a second descriptor of the same socket, which is what the
// endpoint watches; everything else is the inner socket's.
class CountingUdp final : public udp::Socket {
 public:
  CountingUdp(asio::ip::udp::socket twin, std::unique_ptr<udp::Socket> inner, std::atomic<std::uint64_t>& received)
      : Socket(std::move(twin)), inner_(std::move(inner)), received_(received) {}
  std::error_code send(const udp::Transmit& t) override { return inner_->send(t); }
  std::size_t send_many(std::span<const udp::Transmit> transmits, std::error_code& ec) override {
    return inner_->send_many(transmits, ec);
  }
  Result<std::size_t, std::error_code> receive(std::span<const std::span<std::uint8_t>> buffers,
                                               std::span<udp::RecvMeta> meta) override {
    auto got = inner_->receive(buffers, meta);
    if (!got) return got;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < *got; ++i) {
      const udp::RecvMeta& m = meta[i];
      n += m.stride > 0 ? (m.length + m.stride - 1) / m.stride : 1;  // a batch the kernel joined
    }
    received_.fetch_add(n, std::memory_order_relaxed);
    return got;
  }
  Result<asio::ip::udp::endpoint, std::error_code> local_address() const override { return inner_->local_address(); }
  std::size_t max_transmit_segments() const override { return inner_->max_transmit_segments(); }
  std::size_t max_receive_segments() const override { return inner_->max_receive_segments(); }
  bool may_fragment() const override { return inner_->may_fragment(); }
  std::string describe() const override { return "Counting" + inner_->describe(); }

 private:
  std::unique_ptr<udp::Socket> inner_;
  std::atomic<std::uint64_t>& received_;
};

// A client endpoint on `address`, as udp::bind_endpoint makes one (the same
// options and buffers), its socket counting into `received`.
inline quic::Endpoint counting_endpoint(const asio::ip::address& address, asio::io_context& context,
                                        std::atomic<std::uint64_t>& received) {
  const quic::EndpointConfig config;
  asio::ip::udp::socket s(context);
  s.open(asio::ip::udp::v4());
  s.bind({address, 0});
  const int fd = s.native_handle();
  if (auto ec = udp::configure_native(fd, false)) throw std::runtime_error(ec.message());
  for (auto [force, plain, bytes] : {std::tuple{SO_RCVBUFFORCE, SO_RCVBUF, config.socket_receive_buffer},
                                     std::tuple{SO_SNDBUFFORCE, SO_SNDBUF, config.socket_send_buffer}}) {
    const int n = static_cast<int>(bytes);
    if (::setsockopt(fd, SOL_SOCKET, force, &n, sizeof n) != 0) (void)::setsockopt(fd, SOL_SOCKET, plain, &n, sizeof n);
  }
  s.non_blocking(true);
  asio::ip::udp::socket twin(context);
  twin.assign(asio::ip::udp::v4(), ::dup(fd));
  twin.non_blocking(true);
  auto socket = std::make_unique<CountingUdp>(std::move(twin), udp::native_socket(std::move(s)), received);
  return quic::detail::EndpointCore::create(context, std::move(socket), config, std::nullopt);
}

// The server on its processors, this process on the others.
class Community {
  // First of all: the client runtime's threads start on the clients'
  // processors.
  struct Pin {
    Pin() { run_on(cpus().client); }
  } pin_;

 public:
  Community() {
    start();
    db_ = std::make_unique<db::Db>(std::move(*db::open(dir_ / "qev-data" / "qev.db")));
  }
  ~Community() {
    for (auto& e : endpoints_) e.close(0, "bench over");
    stop();
  }

  // The server stopped and started again on its data: nobody online, every
  // member stored, the clients' endpoints kept.
  void restart() {
    stop();
    start();
  }

  // A client endpoint on loopback address `n` (127.0.0.2 and on).
  quic::Endpoint& endpoint(int n) {
    while (static_cast<int>(endpoints_.size()) <= n) {
      const int k = static_cast<int>(endpoints_.size()) + 2;
      const auto address = asio::ip::make_address("127.0.0." + std::to_string(k));
      endpoints_.push_back(counting_endpoint(address, rt.context(), received_));
    }
    return endpoints_[static_cast<std::size_t>(n)];
  }

  // `n` stored members with keys of their own, written in one go before
  // anyone logs in.
  std::vector<std::unique_ptr<test::QevClient>> members(int n, records::MemberRole role = records::MemberRole::member) {
    std::vector<std::unique_ptr<test::QevClient>> out;
    for (int i = 0; i < n; ++i) {
      crypto::Block32 seed{};
      const auto id = next_++;
      std::memcpy(seed.data(), &id, sizeof id);
      out.push_back(std::make_unique<test::QevClient>(seed));
      if (!db::upsert_member(*db_, out.back()->id(), "m", role, false, 0)) throw std::runtime_error("member not stored");
    }
    return out;
  }
  bool log_in(test::QevClient& c, int n) {
    if (!run(rt, c.greet(endpoint(n), address_))) return false;
    const auto ready = run(rt, c.login({.name = "m"}));
    return ready && ready->type == "ready";
  }
  bool bare_handshake(int n) {
    test::QevClient c;
    const bool ok = static_cast<bool>(run(rt, c.connect(endpoint(n), address_)));
    c.connection().close(0, "done");
    return ok;
  }
  double server_cpu() const { return process_cpu_seconds(server_->pid()); }
  const asio::ip::udp::endpoint& address() const { return address_; }
  // Datagrams the clients' endpoints have read so far.
  std::uint64_t datagrams_received() const { return received_.load(std::memory_order_relaxed); }

  test::Runtime rt{kClientThreads};

 private:
  void start() {
    auto started = bench::start_server(dir_.path(), cpus().server);
    server_ = std::move(started.process);
    address_ = started.address;
  }
  void stop() {
    if (!server_) return;
    stop_server(*server_);
    server_.reset();
  }

  test::TempDir dir_{"qev-bench"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  std::unique_ptr<db::Db> db_;
  std::atomic<std::uint64_t> received_{0};
  std::vector<quic::Endpoint> endpoints_;
  std::uint64_t next_ = 1;
};

}  // namespace qev::bench
