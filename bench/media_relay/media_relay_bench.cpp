// One member's voice datagrams to a voice channel of 50 listeners, through
// the real server over QUIC on loopback: 51 members log in and join the
// channel. The server runs in this process on two I/O threads of its own, as
// the runtime gives it two processors.
//
// BM_VoiceToFiftyListenersOverQuic: the speaker sends a 20 ms voice frame
// every 20 ms; each iteration is one second of speech through the server
// and one through each anchor, the order turning each iteration.
// - cpu_us: the CPU time of the server's I/O threads (the datagram relay,
//   the hub's lookup, QUIC's decryption of one and encryption of 50) per
//   datagram forwarded to a listener;
// - p99_ms: the delay from the speaker's send to a listener's read, 99th
//   percentile over every delivery (both ends run in this process, so one
//   steady clock times them);
// - the anchor: the same speech relayed by a bare UDP relay (a thread that
//   receives, copies, stamps and sends to 50 sockets in batches, no
//   encryption, bench/relay_anchor.hpp), its CPU per forwarded datagram (anchor_cpu_us)
//   and delay (anchor_p99_ms); ratio is cpu_us over anchor_cpu_us;
// - the second anchor: the same speech through a bare QUIC relay on ngtcp2
//   and GnuTLS (one thread that decrypts the datagram, copies and stamps it
//   and sends it to 50 QUIC connections as a DATAGRAM frame each,
//   bench/quic_anchor.hpp): its CPU per forwarded datagram (quic_cpu_us)
//   and delay (quic_p99_ms), the UDP datagrams it read and sent per
//   forwarded datagram (quic_packets_in, _out); x_quic is cpu_us over quic_cpu_us, quic_x_udp
//   quic_cpu_us over anchor_cpu_us.
//
// BM_VoiceBurstInsideTheBucket: the speaker sends 400 datagrams as fast as
// it can (within a millisecond or two), which the rate bucket (400 at once)
// admits; delivered is the share that every listener got, with the
// datagram send buffer of 16 KiB per connection and with the 128 KiB of the
// AB switch "dgram".
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include "../quic_anchor.hpp"
#include "../relay_anchor.hpp"
#include "../short_run.hpp"
#include "db/channels.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "platform/system_clock.hpp"
#include "proto/media.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "server/app/transport.hpp"
#include "server/conn/serve.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/voice.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/quic_fixture.hpp"

namespace qev {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;
using bench::Delays;

constexpr int kListeners = 50;
constexpr int kClientThreads = 2;
constexpr int kPerSecond = 50;
constexpr std::size_t kVoiceBytes = 14 + 120;  // the header and a 20 ms Opus frame
constexpr std::size_t kStampAt = 14;           // where the send time rides in the payload

Bytes voice_frame() {
  Bytes d(kVoiceBytes, 0x55);
  d[0] = media::kAudioMagic;
  d[1] = media::kMic;
  return d;
}
void stamp_time(Bytes& d) {
  const std::int64_t t = bench::now_ns();
  std::memcpy(d.data() + kStampAt, &t, sizeof t);
}

// Sends one second of speech, a frame every 20 ms, and waits a little for
// the last to arrive.
template <class Send>
void speak_one_second(Send send) {
  Bytes d = voice_frame();
  auto next = Steady::now();
  for (int i = 0; i < kPerSecond; ++i) {
    std::this_thread::sleep_until(next);
    stamp_time(d);
    send(d);
    next += std::chrono::milliseconds(1000 / kPerSecond);
  }
  std::this_thread::sleep_for(50ms);
}

// The server on two I/O threads of its own (their CPU is what is
// measured), each with an I/O context as the runtime makes them, and the 51
// members on a client runtime.
class Room {
 public:
  // `big_datagram_buffer`: the AB switch "dgram" (128 KiB of unsent
  // datagrams per connection, in place of 16 KiB).
  explicit Room(bool big_datagram_buffer = false) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("qev-relay-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    auto db = db::open(dir_ / "qev.db");
    if (!db) throw std::runtime_error(db.error().chain());
    std::vector<asio::io_context*> workers;
    for (int i = 0; i < 2; ++i) {
      auto& io = *io_.emplace_back(std::make_unique<asio::io_context>(1));
      workers.push_back(&io);
      guards_.emplace_back(io.get_executor());
      threads_.emplace_back([&io] {
        pthread_setname_np(pthread_self(), "relayio");
        io.run();
      });
    }
    hub_ = hub::Hub::create({.db = std::move(*db),
                             .public_host = "bench",
                             .files_dir = dir_ / "files",
                             .clock = platform::system_clock(io_[0]->get_executor())});

    auto config = tls::server_config(quic::testing::test_identity(), {test::kAlpn},
                                     server::transport_config(big_datagram_buffer, env::CongestionControl::bbr));
    if (!config) throw std::runtime_error(config.error().chain());
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config, workers);
    if (!bound) throw std::runtime_error(bound.error().chain());
    server_ = bound->endpoint;
    asio::co_spawn(*io_[0], accept_loop(server_, hub_), asio::detached);
    auto client_side = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, clients_rt_.context());
    if (!client_side) throw std::runtime_error(client_side.error().chain());
    clients_ = client_side->endpoint;

    auto lounge = db::create_channel(hub_->db, "lounge", records::ChannelKind::voice, false, {}, 0);
    if (!lounge) throw std::runtime_error(lounge.error().chain());
    for (int i = 0; i <= kListeners; ++i) members_.push_back(join(static_cast<std::uint8_t>(i + 1), lounge->id));
    for (int i = 1; i <= kListeners; ++i) {
      asio::co_spawn(clients_rt_.context(), listen(members_[i]->connection(), delays_), asio::detached);
    }
  }
  ~Room() {
    server_.close(0, "bench over");
    clients_.close(0, "bench over");
    clients_rt_.run([](quic::Endpoint a, quic::Endpoint b) -> asio::awaitable<void> {
      co_await a.wait_idle(300ms);
      co_await b.wait_idle(300ms);
    }(server_, clients_));
    members_.clear();
    guards_.clear();
    for (auto& io : io_) io->stop();
    for (auto& t : threads_) t.join();
    hub_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  quic::Connection& speaker() { return members_[0]->connection(); }
  Delays& delays() { return delays_; }
  double server_cpu() {
    double s = 0;
    for (auto& t : threads_) s += bench::thread_cpu_seconds(t);
    return s;
  }

 private:
  // Every connection is served: the bench's 51 from one address would pass
  // the admission gate's per-address limit, which is not what is measured.
  static asio::awaitable<void> accept_loop(quic::Endpoint server, std::shared_ptr<hub::Hub> hub) {
    while (auto incoming = co_await server.accept()) {
      auto connection = incoming->accept();
      if (!connection) continue;
      const auto executor = connection->executor();
      asio::co_spawn(executor, conn::serve(hub, *connection, hub::ConnectionSlot()), asio::detached);
    }
  }
  static asio::awaitable<void> listen(quic::Connection c, Delays& delays) {
    for (;;) {
      auto reading = c.read_datagram();
      auto d = co_await std::move(reading);
      if (!d) co_return;
      delays.add(*d);
    }
  }

  // A member made from `tag`, logged in and in voice in `channel_id`.
  std::unique_ptr<test::QevClient> join(std::uint8_t tag, std::int64_t channel_id) {
    crypto::Block32 seed{};
    seed.fill(tag);
    auto c = std::make_unique<test::QevClient>(seed);
    // The speaker holds a whole burst: what is measured is the server's
    // side of it.
    quic::TransportConfig transport;
    transport.datagram_send_buffer = 128 * 1024;
    c->set_transport(transport);
    if (!db::upsert_member(hub_->db, c->id(), "member", records::MemberRole::member, false, 0)) {
      throw std::runtime_error("member not stored");
    }
    if (!clients_rt_.run(c->greet(clients_, server_.local_address()))) throw std::runtime_error("no greeting");
    if (!clients_rt_.run(c->login())) throw std::runtime_error("no login");
    hub::SessionId session{};
    {
      auto state = hub_->state.lock();
      for (const auto& [id, s] : state->sessions) {
        if (s.user_id == c->id()) session = id;
      }
    }
    crypto::PublicKey session_key{};
    session_key.fill(9);
    const auto sig = crypto::SigningKey(seed).sign(
        crypto::session_key_message(static_cast<std::uint64_t>(channel_id), session_key));
    auto ready = hub::voice_join(*hub_, session, channel_id, encoding::base64url_encode(session_key),
                                 encoding::base64url_encode(sig), false, false);
    if (!ready) throw std::runtime_error(ready.error().chain());
    return c;
  }

  std::filesystem::path dir_;
  std::vector<std::unique_ptr<asio::io_context>> io_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::shared_ptr<hub::Hub> hub_;
  test::Runtime clients_rt_{kClientThreads};
  quic::Endpoint server_;
  quic::Endpoint clients_;
  std::vector<std::unique_ptr<test::QevClient>> members_;
  Delays delays_{kStampAt};
};

void BM_VoiceToFiftyListenersOverQuic(benchmark::State& state) {
  Room room;
  bench::BareRelay bare(kListeners, kStampAt);
  bench::BareQuicRelay bare_quic(kListeners, bench::BareQuicRelay::Carry::datagrams, 0, kStampAt, {}, kClientThreads);
  double server_cpu = 0, bare_cpu = 0, quic_cpu = 0;
  const auto in0 = bare_quic.packets_in(), out0 = bare_quic.packets_out();
  // A second of speech through each in turn, the order turning each time,
  // so that a change in the machine's load weighs on all three.
  const auto through_server = [&] {
    const double s0 = room.server_cpu();
    speak_one_second([&](const Bytes& d) { room.speaker().send_datagram(ByteView(d)); });
    server_cpu += room.server_cpu() - s0;
  };
  const auto through_anchors = [&] {
    const double q0 = bare_quic.relay_cpu();
    speak_one_second([&](const Bytes& d) { bare_quic.send(d); });
    quic_cpu += bare_quic.relay_cpu() - q0;

    const double b0 = bare.relay_cpu();
    speak_one_second([&](const Bytes& d) { bare.send(d); });
    bare_cpu += bare.relay_cpu() - b0;
  };
  bool server_first = true;
  for (auto _ : state) {
    if (server_first) {
      through_server();
      through_anchors();
    } else {
      through_anchors();
      through_server();
    }
    server_first = !server_first;
  }
  // CPU per datagram forwarded to a listener.
  const auto per = [](double cpu, std::size_t forwarded) {
    return forwarded > 0 ? cpu / static_cast<double>(forwarded) * 1e6 : 0;
  };
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  const double cpu_us = per(server_cpu, room.delays().count());
  const double quic_us = per(quic_cpu, bare_quic.delays().count());
  const double bare_us = per(bare_cpu, bare.delays().count());
  const double sent = static_cast<double>(state.iterations() * kPerSecond * kListeners);
  state.counters["delivered"] = sent > 0 ? static_cast<double>(room.delays().count()) / sent : 0;
  state.counters["cpu_us"] = cpu_us;
  state.counters["p99_ms"] = room.delays().p99_ms();
  state.counters["quic_cpu_us"] = quic_us;
  state.counters["quic_p99_ms"] = bare_quic.delays().p99_ms();
  const double quic_forwarded = static_cast<double>(std::max<std::size_t>(bare_quic.delays().count(), 1));
  state.counters["quic_packets_in"] = static_cast<double>(bare_quic.packets_in() - in0) / quic_forwarded;
  state.counters["quic_packets_out"] = static_cast<double>(bare_quic.packets_out() - out0) / quic_forwarded;
  state.counters["anchor_cpu_us"] = bare_us;
  state.counters["anchor_p99_ms"] = bare.delays().p99_ms();
  state.counters["ratio"] = ratio(cpu_us, bare_us);
  state.counters["x_quic"] = ratio(cpu_us, quic_us);
  state.counters["quic_x_udp"] = ratio(quic_us, bare_us);
}
BENCHMARK(BM_VoiceToFiftyListenersOverQuic)->Iterations(bench::shortened(5, 1))->Unit(benchmark::kSecond);

// 400 datagrams at once: the bucket takes 400 at once, so all should reach
// every listener.
constexpr int kBurst = 400;

void BM_VoiceBurstInsideTheBucket(benchmark::State& state) {
  Room room(state.range(0) != 0);
  std::size_t got = 0;
  double spread_ms = 0;
  for (auto _ : state) {
    // The bucket full again (200 a second).
    std::this_thread::sleep_for(2500ms);
    const std::size_t before = room.delays().count();
    Bytes d = voice_frame();
    const auto t0 = Steady::now();
    for (int i = 0; i < kBurst; ++i) {
      stamp_time(d);
      room.speaker().send_datagram(ByteView(d));
    }
    spread_ms = std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
    std::this_thread::sleep_for(1s);
    got += room.delays().count() - before;
  }
  const double sent = static_cast<double>(state.iterations()) * kBurst * kListeners;
  state.counters["delivered"] = static_cast<double>(got) / sent;
  state.counters["sent_within_ms"] = spread_ms;
  state.counters["p99_ms"] = room.delays().p99_ms();
}
// Arg 0: the datagram send buffer of 16 KiB; 1: 128 KiB (AB "dgram").
BENCHMARK(BM_VoiceBurstInsideTheBucket)->Arg(0)->Arg(1)->Iterations(bench::shortened(3, 1))->Unit(benchmark::kSecond);

}  // namespace
}  // namespace qev
