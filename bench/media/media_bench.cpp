// One sender's voice datagrams relayed to 100 listeners in one voice
// channel, in memory, the way a session's datagram relay does it: the hub
// finds the receivers (under the hub state lock), the datagram is copied
// once and stamped with the sender's voice number, and the one copy is
// queued to every receiver's connection. The anchor does the bare work the
// relay cannot avoid: copy, stamp and queue to 100 queues, receivers known.
//
// Each row reports packets per second on one core for the hub (pps) and
// the anchor (anchor_pps), and how many times the anchor's time the hub
// takes (ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "db/open.hpp"
#include "proto/media.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/outbox_reader.hpp"
#include "server/hub/tracks.hpp"

namespace qev::hub {
namespace {

constexpr int kListeners = 100;
constexpr std::size_t kVoiceBytes = 14 + 120;  // the header and a 20 ms Opus frame
constexpr std::size_t kQueueKept = 64;          // datagrams a connection holds before it drops the oldest

using Steady = std::chrono::steady_clock;

// A connection's datagram queue, as the transport keeps one: bounded, the
// oldest dropped.
struct DatagramQueue {
  std::mutex mutex;
  std::deque<Frame> datagrams;
  void push(Frame f) {
    std::lock_guard lock(mutex);
    datagrams.push_back(std::move(f));
    if (datagrams.size() > kQueueKept) datagrams.pop_front();
  }
};

class QueueLink final : public Link {
 public:
  void close(std::uint64_t, std::string_view) override {}
  bool send_datagram(Frame datagram) override {
    queue.push(std::move(datagram));
    return true;
  }
  LinkStats stats() const override { return {}; }
  asio::any_io_executor executor() const override { return {}; }
  asio::awaitable<std::unique_ptr<MediaStream>> open_uni(std::optional<std::int32_t>) override { co_return nullptr; }
  DatagramQueue queue;
};

class StillClock final : public Clock {
 public:
  Instant now() const override { return Instant{}; }
  std::int64_t unix_ms() const override { return 0; }
  void after(std::chrono::milliseconds, std::function<void()>) override {}
  std::unique_ptr<Alarm> alarm(Instant, std::function<void()>) override { return std::make_unique<Alarm>(); }
};

// A hub whose voice channel holds the sender and kListeners listeners.
struct VoiceRoom {
  VoiceRoom() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("qev-media-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto db = db::open(dir / "qev.db");
    if (!db) throw std::runtime_error(db.error().chain());
    hub = Hub::create({.db = std::move(*db),
                       .fingerprint = {},
                       .public_host = "bench",
                       .port = 7766,
                       .files_dir = dir / "files",
                       .clock = std::make_shared<StillClock>(),
                       .env = env::process_lookup});
    auto state = hub->state.lock();
    for (int i = 0; i <= kListeners; ++i) {
      auto link = std::make_shared<QueueLink>();
      auto [outbox, reader] = Outbox::create(link, hub->clock);
      Participant p;
      p.session = hub->take_voice_number();
      p.user_id = "member" + std::to_string(i);
      p.channel_id = 1;
      p.outbox = std::move(outbox);
      p.conn = link;
      if (i == 0) sender = p.session;
      readers.push_back(std::move(reader));
      links.push_back(std::move(link));
      state->participants.emplace(p.session, std::move(p));
    }
  }
  ~VoiceRoom() {
    hub.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
  std::shared_ptr<Hub> hub;
  VoiceNumber sender{};
  std::vector<std::shared_ptr<QueueLink>> links;
  std::vector<OutboxReader> readers;
};

Frame stamped_copy(const std::string& datagram, std::uint32_t sender) {
  std::string copy = datagram;
  media::stamp_sender({reinterpret_cast<std::uint8_t*>(copy.data()), copy.size()}, sender);
  return make_frame(std::move(copy));
}

void BM_VoiceToAHundredListeners(benchmark::State& state) {
  VoiceRoom room;
  std::string datagram(kVoiceBytes, '\x55');
  datagram[0] = static_cast<char>(media::kAudioMagic);
  datagram[1] = static_cast<char>(media::kMic);
  std::vector<std::shared_ptr<Link>> receivers;
  std::vector<DatagramQueue> bare(kListeners);

  double hub_s = 0, anchor_s = 0;
  for (auto _ : state) {
    const auto start = Steady::now();
    media_receivers(*room.hub, room.sender, media::kMic, receivers);
    const Frame out = stamped_copy(datagram, value(room.sender));
    for (const auto& link : receivers) link->send_datagram(out);
    const auto hub_done = Steady::now();

    const Frame bare_out = stamped_copy(datagram, value(room.sender));
    for (auto& q : bare) q.push(bare_out);
    const auto anchor_done = Steady::now();

    if (receivers.size() != kListeners) state.SkipWithError("the receivers are not the listeners");
    state.SetIterationTime(std::chrono::duration<double>(hub_done - start).count());
    hub_s += std::chrono::duration<double>(hub_done - start).count();
    anchor_s += std::chrono::duration<double>(anchor_done - hub_done).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pps"] = hub_s > 0 ? n / hub_s : 0;
  state.counters["anchor_pps"] = anchor_s > 0 ? n / anchor_s : 0;
  state.counters["ratio"] = anchor_s > 0 ? hub_s / anchor_s : 0;
}
BENCHMARK(BM_VoiceToAHundredListeners)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qev::hub
