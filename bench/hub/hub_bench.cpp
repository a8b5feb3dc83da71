// The hub's hot paths, each beside its anchor, the bare work it stands on:
//   - one chat message fanned out to 1,000 sessions (encoded once, queued
//     everywhere), against encoding once and pushing a shared pointer into
//     1,000 mutex-guarded queues with an atomic count;
//   - a poker message to a table's nine players (two sessions each, at two
//     client levels) among 1,000 sessions: converted and encoded once per
//     level, queued through the sessions' index by member, against the same
//     two encodings pushed into 18 bare queues;
//   - the audience of a private channel with 1,000 members, against the same
//     two queries run on the SQLite C API and filtered by hand;
//   - a login with 5,000 stored members and 1,000 online: how long it holds
//     the hub state lock (the longest wait of a thread that takes the lock
//     over and over meanwhile), against the same lock held for the memory
//     work a login cannot do without: copying the presence of everyone
//     online;
//   - voice joins and moderation under load: how long they hold the hub
//     state lock, against the lock held for one presence put in and out.
// Each row reports the hub's time per operation, the anchor's (anchor_ns)
// and their ratio (hub / anchor); the fan-out also its time per session.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "../short_run.hpp"
#include "db/channels.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "proto/server_frame.hpp"
#include "server/hub/audience.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/login.hpp"
#include "server/hub/outbox_reader.hpp"
#include "server/hub/moderation.hpp"
#include "server/hub/send.hpp"
#include "server/hub/voice.hpp"

namespace qev::hub {
namespace {

using Clock = std::chrono::steady_clock;
// Fifty in a short run (short_run.hpp).
const int kSessions = bench::shortened(1000, 50);

class BenchClock final : public qev::Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  std::int64_t unix_ms() const override { return 1'700'000'000'000; }
  void after(std::chrono::milliseconds, std::function<void()>) override {}
  std::unique_ptr<Alarm> alarm(Instant, std::function<void()>) override { return std::make_unique<Alarm>(); }
};

class NullLink final : public Link {
 public:
  void close(std::uint64_t, std::string_view) override {}
  bool send_datagram(Frame) override { return true; }
  LinkStats stats() const override { return {}; }
  asio::any_io_executor executor() const override { return {}; }
  asio::awaitable<std::unique_ptr<MediaStream>> open_uni(std::optional<std::int32_t>) override { co_return nullptr; }
};

// A hub over a fresh database in a temporary folder, removed at the end.
struct BenchHub {
  BenchHub() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("qev-hub-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto db = db::open(dir / "qev.db");
    if (!db) throw std::runtime_error(db.error().chain());
    hub = Hub::create(HubSetup{.db = std::move(*db),
                               .fingerprint = {},
                               .public_host = "bench",
                               .port = 7766,
                               .files_dir = dir / "files",
                               .clock = std::make_shared<BenchClock>(),
                               .env = env::process_lookup});
  }
  ~BenchHub() {
    hub.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir;
  std::shared_ptr<Hub> hub;
};

events::Event chat_message() {
  records::MessageInfo m;
  m.id = 123456;
  m.channel_id = 42;
  m.author = "q3W1x8m2Yb3zC4vD5eF6gH7iJ8kL9mN0pQ1rS2tU3vW";
  m.content = std::string(200, 'a');
  m.created_at = 1'700'000'000'000;
  return events::MessageCreated{std::move(m), "nonce-1234"};
}

// The hub's and the anchor's time per operation, and how many times the
// anchor's the hub takes.
// Takes and writes off everything queued, as the sessions' writers would.
void drain(std::vector<OutboxReader>& readers) {
  std::vector<Frame> taken;
  for (auto& r : readers) {
    taken.clear();
    r.take(taken);
    for (const Frame& f : taken) r.written(frame_size(f));
  }
}

void report(benchmark::State& state, double hub_ns, double anchor_ns) {
  const double n = static_cast<double>(state.iterations());
  state.counters["hub_ns"] = hub_ns / n;
  state.counters["anchor_ns"] = anchor_ns / n;
  state.counters["ratio"] = anchor_ns > 0 ? hub_ns / anchor_ns : 0;
}

void BM_FanOutToAThousandSessions(benchmark::State& state) {
  BenchHub bench;
  std::vector<OutboxReader> readers;
  {
    auto st = bench.hub->state.lock();
    for (int i = 0; i < kSessions; ++i) {
      auto [outbox, reader] = Outbox::create(std::make_shared<NullLink>(), bench.hub->clock);
      Session s;
      s.user_id = "member" + std::to_string(i);
      s.outbox = std::move(outbox);
      st->sessions.emplace(SessionId{static_cast<std::uint64_t>(i + 1)}, std::move(s));
      readers.push_back(std::move(reader));
    }
  }
  // The anchor's sessions: a queue, its lock and a byte count each.
  struct BareQueue {
    std::mutex mutex;
    std::deque<std::shared_ptr<const std::string>> frames;
    std::atomic<std::uint64_t> bytes{0};
  };
  std::vector<BareQueue> bare(kSessions);

  const events::Event event = chat_message();
  double hub_ns = 0, anchor_ns = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    broadcast(*bench.hub, event);
    const auto hub_done = Clock::now();

    const auto frame = std::make_shared<const std::string>(framing::encode(0, event));
    for (auto& q : bare) {
      q.bytes.fetch_add(frame->size(), std::memory_order_relaxed);
      std::lock_guard lock(q.mutex);
      q.frames.push_back(frame);
    }
    const auto anchor_done = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(hub_done - start).count());
    hub_ns += std::chrono::duration<double, std::nano>(hub_done - start).count();
    anchor_ns += std::chrono::duration<double, std::nano>(anchor_done - hub_done).count();

    // The writers' side, not measured.
    drain(readers);
    for (auto& q : bare) {
      q.frames.clear();
      q.bytes = 0;
    }
  }
  report(state, hub_ns, anchor_ns);
  state.counters["per_session_ns"] = hub_ns / static_cast<double>(state.iterations()) / kSessions;
}
BENCHMARK(BM_FanOutToAThousandSessions)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A table's audience: nine players among the 1,000 sessions, each with a
// session at level 12 and one at 15.
void BM_PokerToATablesNinePlayers(benchmark::State& state) {
  BenchHub bench;
  std::vector<OutboxReader> readers;
  std::vector<std::string> audience;
  {
    auto st = bench.hub->state.lock();
    for (int i = 0; i < kSessions; ++i) {
      auto [outbox, reader] = Outbox::create(std::make_shared<NullLink>(), bench.hub->clock);
      Session s;
      s.user_id = "member" + std::to_string(i / 2);
      s.level = i % 2 == 0 ? 12 : 15;
      s.outbox = std::move(outbox);
      st->sessions.emplace(SessionId{static_cast<std::uint64_t>(i + 1)}, std::move(s));
      readers.push_back(std::move(reader));
    }
  }
  for (int i = 0; i < 9; ++i) audience.push_back("member" + std::to_string(i * 37));
  const std::string table = R"({"op":"table","id":7,"seats":[1,2,3,4,5,6,7,8,9],"pot":1200,"board":"AhKd7c"})";
  const PokerForm form = [&](std::uint8_t level) -> std::optional<json::Raw> {
    return json::Raw{level >= 15 ? table : table.substr(0, table.size() - 1) + R"(,"old":true})"};
  };
  struct BareQueue {
    std::mutex mutex;
    std::deque<std::shared_ptr<const std::string>> frames;
  };
  std::vector<BareQueue> bare(18);
  double hub_ns = 0, anchor_ns = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    send_poker_to_users(*bench.hub, audience, form);
    const auto hub_done = Clock::now();
    const auto f12 = std::make_shared<const std::string>(framing::encode(0, events::Poker{*form(12)}));
    const auto f15 = std::make_shared<const std::string>(framing::encode(0, events::Poker{*form(15)}));
    for (std::size_t i = 0; i < bare.size(); ++i) {
      std::lock_guard lock(bare[i].mutex);
      bare[i].frames.push_back(i % 2 == 0 ? f12 : f15);
    }
    const auto anchor_done = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(hub_done - start).count());
    hub_ns += std::chrono::duration<double, std::nano>(hub_done - start).count();
    anchor_ns += std::chrono::duration<double, std::nano>(anchor_done - hub_done).count();
    drain(readers);
    for (auto& q : bare) q.frames.clear();
  }
  report(state, hub_ns, anchor_ns);
}
BENCHMARK(BM_PokerToATablesNinePlayers)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Stores `n` members at once, "member0000" on, one joining after the other.
void store_members(Hub& hub, int n) {
  auto conn = hub.db.lock();
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
      ") INSERT INTO users(id, name, role, banned, joined_at, last_seen) "
      "SELECT printf('member%04d', i - 1), printf('Member %d', i), 0, 0, i, 0 FROM n;";
  if (auto made = conn.exec_batch(sql.c_str()); !made) throw std::runtime_error(made.error().chain());
}

// Logs a session of `user` in, its queue's reader kept in `readers`.
SessionId log_in_session(Hub& hub, std::string user, std::vector<OutboxReader>& readers) {
  auto [outbox, reader] = Outbox::create(std::make_shared<NullLink>(), hub.clock);
  const SessionId id = hub.take_session_id();
  Login login{.session = id,
              .user_id = std::move(user),
              .conn = {},
              .outbox = outbox,
              .relay_voice = std::make_shared<std::atomic<std::uint32_t>>(0),
              .request_id = 1,
              .level = 15};
  if (!log_in(hub, std::move(login))) throw std::runtime_error("login refused");
  readers.push_back(std::move(reader));
  return id;
}

// Takes the hub state lock over and over on a thread of its own until
// stopped: the longest it waits is about the longest anyone holds it.
class LockProbe {
 public:
  explicit LockProbe(Hub& hub)
      : prober_([this, &hub] {
          while (probing_.load(std::memory_order_relaxed)) {
            const auto t0 = Clock::now();
            { auto st = hub.state.lock(); }
            const auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
            // An uncontended lock takes well under a microsecond; longer
            // waits met a holder.
            if (waited > 1000) waits_ns_.push_back(waited);
            std::this_thread::yield();
          }
        }) {}
  ~LockProbe() { stop(); }
  LockProbe(const LockProbe&) = delete;
  LockProbe& operator=(const LockProbe&) = delete;

  void stop() {
    probing_ = false;
    if (prober_.joinable()) prober_.join();
  }
  // Stops, and reports the waits that met a holder: a wait is at most the
  // hold it met; its longest ones, with the odd preemption of a loaded
  // machine inside the longest of all.
  void report(benchmark::State& state) {
    stop();
    std::sort(waits_ns_.begin(), waits_ns_.end());
    const auto wait_at = [&](double q) {
      return waits_ns_.empty()
                 ? 0.0
                 : static_cast<double>(waits_ns_[static_cast<std::size_t>(q * static_cast<double>(waits_ns_.size() - 1))]) / 1e3;
    };
    state.counters["hold_p50_us"] = wait_at(0.5);
    state.counters["hold_p99_us"] = wait_at(0.99);
    state.counters["hold_max_us"] = wait_at(1.0);
  }

 private:
  std::atomic<bool> probing_{true};
  std::vector<std::int64_t> waits_ns_;  // the prober's own
  std::thread prober_;                  // last: it starts once the rest is ready
};

void BM_LoginHoldsTheStateLock(benchmark::State& state) {
  const int kStored = bench::shortened(5000, 100);
  BenchHub bench;
  Hub& hub = *bench.hub;
  store_members(hub, kStored);
  std::vector<OutboxReader> readers;
  const auto log_in_as = [&](int member) {
    return log_in_session(hub, "member" + std::to_string(10000 + member).substr(1), readers);
  };
  for (int i = 0; i < kSessions; ++i) log_in_as(i);
  drain(readers);

  // The longest wait is about the longest a login holds the lock.
  LockProbe probe(hub);

  // The anchor: the presence of 1,000 members copied under a bare mutex.
  std::mutex bare_mutex;
  std::unordered_map<std::string, std::pair<bool, bool>> bare_online;
  for (int i = 0; i < kSessions; ++i) bare_online.emplace("member" + std::to_string(10000 + i).substr(1), std::pair{false, false});

  double login_ns = 0, anchor_ns = 0;
  int next = kSessions;
  for (auto _ : state) {
    const auto start = Clock::now();
    const SessionId id = log_in_as(next++ % kStored);
    const auto done = Clock::now();
    {
      std::unordered_map<std::string, std::pair<bool, bool>> copy;
      std::lock_guard lock(bare_mutex);
      copy.reserve(bare_online.size());
      for (const auto& [k, v] : bare_online) copy.emplace(k, v);
      benchmark::DoNotOptimize(copy);
    }
    const auto anchor_done = Clock::now();
    login_ns += std::chrono::duration<double, std::nano>(done - start).count();
    anchor_ns += std::chrono::duration<double, std::nano>(anchor_done - done).count();
    state.PauseTiming();
    session_ended(hub, id);
    readers.pop_back();
    drain(readers);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["login_us"] = login_ns / n / 1e3;
  probe.report(state);
  state.counters["anchor_us"] = anchor_ns / n / 1e3;
  state.counters["stored"] = kStored;
  state.counters["online"] = kSessions;
}
BENCHMARK(BM_LoginHoldsTheStateLock)->Iterations(bench::shortened(200, 2))->Unit(benchmark::kMillisecond);

// Voice joins and moderation under load: four threads join and leave a
// public voice channel over and over while a fifth server-mutes and unmutes
// members; the prober's longest wait for the hub state lock is about the
// longest they hold it. The anchor: the same lock held for the memory a
// join cannot do without, one presence put into the roster and taken out.
void BM_VoiceAndModerationHoldTheStateLock(benchmark::State& state) {
  constexpr int kMembers = 64;
  constexpr int kJoiners = 4;
  BenchHub bench;
  Hub& hub = *bench.hub;
  std::vector<std::string> ids;
  std::vector<std::pair<std::string, std::string>> keys;  // the join's key and signature, each member's
  const auto channel = db::create_channel(hub.db, "voice", records::ChannelKind::voice, false, {}, 0);
  if (!channel) throw std::runtime_error(channel.error().chain());
  for (int i = 0; i < kMembers; ++i) {
    crypto::Block32 seed{};
    seed[0] = static_cast<std::uint8_t>(i + 1);
    const crypto::SigningKey key(seed);
    ids.push_back(encoding::base64url_encode(key.public_key()));
    if (!db::upsert_member(hub.db, ids.back(), "m" + std::to_string(i), records::MemberRole::member, false, 0)) {
      throw std::runtime_error("member not stored");
    }
    crypto::PublicKey session_key{};
    session_key.fill(7);
    const auto sig = key.sign(crypto::session_key_message(static_cast<std::uint64_t>(channel->id), session_key));
    keys.emplace_back(encoding::base64url_encode(session_key), encoding::base64url_encode(sig));
  }
  std::vector<SessionId> sessions;
  std::vector<OutboxReader> readers;
  for (int i = 0; i < kMembers; ++i) sessions.push_back(log_in_session(hub, ids[static_cast<std::size_t>(i)], readers));
  std::mutex drain_mutex;
  const auto join_and_leave = [&](int i) {
    const auto& [pub, sig] = keys[static_cast<std::size_t>(i)];
    if (!voice_join(hub, sessions[static_cast<std::size_t>(i)], channel->id, pub, sig, false, false)) {
      throw std::runtime_error("join refused");
    }
    voice_leave(hub, sessions[static_cast<std::size_t>(i)]);
  };

  std::atomic<bool> running{true};
  LockProbe probe(hub);
  std::vector<std::thread> load;
  for (int t = 1; t < kJoiners; ++t) {
    load.emplace_back([&, t] {
      for (int n = 0; running.load(std::memory_order_relaxed); ++n) join_and_leave(t + kJoiners * (n % (kMembers / kJoiners)));
    });
  }
  load.emplace_back([&] {
    for (int n = 0; running.load(std::memory_order_relaxed); ++n) {
      (void)server_mute_deafen(hub, ServerFlag::mute, ids[static_cast<std::size_t>(n % kMembers)], n % 2 == 0);
    }
  });

  std::mutex bare_mutex;
  std::map<std::uint32_t, std::string> bare_roster;
  double join_ns = 0, anchor_ns = 0;
  int next = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    join_and_leave(kJoiners * (next++ % (kMembers / kJoiners)));
    const auto done = Clock::now();
    {
      std::lock_guard lock(bare_mutex);
      bare_roster.emplace(static_cast<std::uint32_t>(next), ids[0]);
      bare_roster.erase(static_cast<std::uint32_t>(next));
    }
    const auto anchor_done = Clock::now();
    join_ns += std::chrono::duration<double, std::nano>(done - start).count();
    anchor_ns += std::chrono::duration<double, std::nano>(anchor_done - done).count();
    state.PauseTiming();
    {
      std::lock_guard lock(drain_mutex);
      drain(readers);
    }
    state.ResumeTiming();
  }
  running = false;
  for (auto& t : load) t.join();
  const double n = static_cast<double>(state.iterations());
  state.counters["join_leave_us"] = join_ns / n / 1e3;
  probe.report(state);
  state.counters["anchor_us"] = anchor_ns / n / 1e3;
}
BENCHMARK(BM_VoiceAndModerationHoldTheStateLock)->Iterations(bench::shortened(2000, 2))->Unit(benchmark::kMicrosecond);

// The same audience on the bare C API: every member who is not banned and
// is staff or holds one of the view roles.
std::size_t bare_viewers(sqlite3* db, sqlite3_stmt* users, sqlite3_stmt* roles,
                         const std::unordered_set<std::int64_t>& view_roles) {
  std::unordered_set<std::string> holders;
  while (sqlite3_step(roles) == SQLITE_ROW) {
    if (view_roles.contains(sqlite3_column_int64(roles, 1))) {
      holders.emplace(reinterpret_cast<const char*>(sqlite3_column_text(roles, 0)));
    }
  }
  sqlite3_reset(roles);
  std::vector<std::string> viewers;
  while (sqlite3_step(users) == SQLITE_ROW) {
    std::string id(reinterpret_cast<const char*>(sqlite3_column_text(users, 0)));
    const auto role = sqlite3_column_int64(users, 1);
    if (role == 1 || role == 2 || holders.contains(id)) viewers.push_back(std::move(id));
  }
  sqlite3_reset(users);
  (void)db;
  return viewers.size();
}

void BM_PrivateChannelAudience(benchmark::State& state) {
  BenchHub bench;
  Hub& hub = *bench.hub;
  const auto role = db::create_role(hub.db, "R", 0, 0, false);
  {
    auto conn = hub.db.lock();
    auto made = conn.exec_batch(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO users(id, name, role, banned, joined_at, last_seen) "
        "SELECT printf('member%04d', i), printf('Member %d', i), 0, 0, i, 0 FROM n;");
    if (!made) throw std::runtime_error(made.error().chain());
    const std::string give = "INSERT INTO member_roles(user_id, role_id) SELECT id, " + std::to_string(role->id) +
                             " FROM users;";
    if (auto s = conn.exec_batch(give.c_str()); !s) throw std::runtime_error(s.error().chain());
  }
  const std::int64_t view_roles[] = {role->id};
  const auto channel =
      db::create_channel(hub.db, "private", records::ChannelKind::text, true, view_roles, 1'700'000'000'000);

  sqlite3* bare = nullptr;
  sqlite3_open((bench.dir / "qev.db").c_str(), &bare);
  sqlite3_stmt* users = nullptr;
  sqlite3_stmt* roles = nullptr;
  sqlite3_prepare_v2(bare, "SELECT id, role FROM users WHERE banned = 0", -1, &users, nullptr);
  sqlite3_prepare_v2(bare, "SELECT user_id, role_id FROM member_roles", -1, &roles, nullptr);
  const std::unordered_set<std::int64_t> wanted{role->id};

  double hub_ns = 0, anchor_ns = 0;
  std::size_t members = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto readers = reader_ids(hub.db, resolve_conversation(hub.db, channel->id).value());
    const auto hub_done = Clock::now();
    members = bare_viewers(bare, users, roles, wanted);
    const auto anchor_done = Clock::now();
    benchmark::DoNotOptimize(readers);
    if (!readers || readers->size() != members) state.SkipWithError("the audiences differ");
    state.SetIterationTime(std::chrono::duration<double>(hub_done - start).count());
    hub_ns += std::chrono::duration<double, std::nano>(hub_done - start).count();
    anchor_ns += std::chrono::duration<double, std::nano>(anchor_done - hub_done).count();
  }
  sqlite3_finalize(users);
  sqlite3_finalize(roles);
  sqlite3_close(bare);
  report(state, hub_ns, anchor_ns);
  state.counters["members"] = static_cast<double>(members);
}
BENCHMARK(BM_PrivateChannelAudience)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qev::hub
