// The hub's test bench: a real database file in a temporary folder, a clock
// moved by hand, an environment held in a map, and sessions whose
// connections and queues live in memory. Nothing here sleeps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "base/log.hpp"
#include "db/channels.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "proto/json/text_reader.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/login.hpp"
#include "server/hub/outbox_reader.hpp"
#include "server/hub/send.hpp"
#include "support/manual_clock.hpp"

namespace qev::hub {

// Reaches the voice-number counter, which only wraps after four billion
// voice joins.
struct HubTestAccess {
  static void set_next_voice_number(Hub& hub, std::uint32_t n) { hub.next_voice_number_ = n; }
};

}  // namespace qev::hub

namespace qev::hub::testing {

using namespace std::chrono_literals;

// The length prefix before every frame body.
inline constexpr std::size_t kPrefix = 4;

using qev::testing::ManualClock;

// A media stream to a FakeLink: its wait for delivery ends when the test
// answers it, or times out when the fake clock passes its limit.
class FakeStream final : public MediaStream {
 public:
  struct Shared {
    explicit Shared(const asio::any_io_executor& ex) : answer(ex, 1) {}
    asio::experimental::concurrent_channel<void(asio::error_code, Delivery)> answer;
    std::optional<std::chrono::milliseconds> limit;  // set once waited on
    bool finished = false;
    std::optional<std::uint64_t> reset_code;
  };

  FakeStream(std::shared_ptr<Shared> shared, std::function<void(Frame)> written, std::shared_ptr<ManualClock> clock)
      : shared_(std::move(shared)), written_(std::move(written)), clock_(std::move(clock)) {}

  asio::awaitable<bool> write_all(Frame packet) override {
    written_(std::move(packet));
    co_return true;
  }
  void finish() override { shared_->finished = true; }
  void reset(std::uint64_t code) override { shared_->reset_code = code; }
  asio::awaitable<Delivery> wait_delivered(std::chrono::milliseconds limit) override {
    shared_->limit = limit;
    clock_->after(limit, [shared = shared_] { shared->answer.try_send(asio::error_code{}, Delivery::timed_out); });
    auto [ec, delivery] =
        co_await shared_->answer.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    co_return ec ? Delivery::connection_lost : delivery;
  }

 private:
  std::shared_ptr<Shared> shared_;
  std::function<void(Frame)> written_;
  std::shared_ptr<ManualClock> clock_;
};

// A connection that records what the hub did to it. Media needs media():
// the executor its writer tasks run on and the fake clock.
class FakeLink final : public Link {
 public:
  // A packet written on a media stream.
  struct Sent {
    Frame packet;
    std::optional<std::int32_t> priority;
    Instant at{};
  };

  void close(std::uint64_t code, std::string_view reason) override {
    std::lock_guard lock(mutex_);
    closes_.emplace_back(code, std::string(reason));
  }
  bool send_datagram(Frame datagram) override {
    std::lock_guard lock(mutex_);
    datagrams_.push_back(std::move(datagram));
    return true;
  }
  LinkStats stats() const override {
    std::lock_guard lock(mutex_);
    return stats_;
  }
  asio::any_io_executor executor() const override { return executor_; }
  asio::awaitable<std::unique_ptr<MediaStream>> open_uni(std::optional<std::int32_t> priority) override {
    if (refuse_streams_) co_return nullptr;
    auto shared = std::make_shared<FakeStream::Shared>(executor_);
    streams_.push_back(shared);
    co_return std::make_unique<FakeStream>(
        shared, [this, priority](Frame packet) { sent_.push_back({std::move(packet), priority, clock_->now()}); },
        clock_);
  }

  void media(asio::any_io_executor executor, std::shared_ptr<ManualClock> clock) {
    executor_ = std::move(executor);
    clock_ = std::move(clock);
  }
  void set_stats(LinkStats stats) {
    std::lock_guard lock(mutex_);
    stats_ = stats;
  }
  void refuse_streams() { refuse_streams_ = true; }
  // Answers every stream whose delivery is still awaited.
  void answer_all(Delivery delivery) {
    for (const auto& s : streams_) s->answer.try_send(asio::error_code{}, delivery);
  }

  std::vector<std::pair<std::uint64_t, std::string>> closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }
  std::vector<Frame> datagrams() const {
    std::lock_guard lock(mutex_);
    return datagrams_;
  }
  const std::vector<Sent>& sent() const { return sent_; }
  const std::vector<std::shared_ptr<FakeStream::Shared>>& streams() const { return streams_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::uint64_t, std::string>> closes_;
  std::vector<Frame> datagrams_;
  LinkStats stats_;
  // Media, used from the test's thread only.
  asio::any_io_executor executor_;
  std::shared_ptr<ManualClock> clock_;
  bool refuse_streams_ = false;
  std::vector<Sent> sent_;
  std::vector<std::shared_ptr<FakeStream::Shared>> streams_;
};

// A session's connection and both ends of its queue.
struct FakeSession {
  SessionId id{};
  std::string user;
  std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
  Outbox outbox;
  std::optional<OutboxReader> reader;
  VoiceCell voice_cell = std::make_shared<std::atomic<std::uint32_t>>(0);

  FakeSession() {
    auto [out, in] = Outbox::create(link, std::make_shared<ManualClock>());
    outbox = std::move(out);
    reader.emplace(std::move(in));
  }

  // The frames queued since the last call, as frames.
  std::vector<Frame> frames() {
    std::vector<Frame> out;
    reader->take(out);
    for (const Frame& f : out) reader->written(frame_size(f));
    return out;
  }
  // The JSON bodies of the frames queued since the last call.
  std::vector<std::string> bodies() {
    std::vector<std::string> out;
    for (const Frame& f : frames()) out.emplace_back(frame_bytes(f).substr(kPrefix));
    return out;
  }
  // The event types queued since the last call, in order.
  std::vector<std::string> types();
};

// A member's address, from its text.
inline asio::ip::address ip(const char* text) { return asio::ip::make_address(text); }

// The "type" of the event in a frame body {"re":..,"ev":{"type":"..."...}}.
inline std::string type_of(std::string_view body) {
  constexpr std::string_view kType = "\"ev\":{\"type\":\"";
  const auto at = body.find(kType);
  if (at == std::string_view::npos) return "?";
  const auto start = at + kType.size();
  return std::string(body.substr(start, body.find('"', start) - start));
}

inline std::vector<std::string> FakeSession::types() {
  std::vector<std::string> out;
  for (const auto& b : bodies()) out.push_back(type_of(b));
  return out;
}

// The body the hub queues for `event` with "re" `re`.
inline std::string body_of(const events::Event& event, std::uint64_t re = 0) {
  return std::string(frame_bytes(encode_event(event, re)).substr(kPrefix));
}

// A frame body read back as JSON, for tests that look inside events.
class Json {
 public:
  explicit Json(std::string text)
      : text_(std::make_unique<std::string>(std::move(text))), reader_(std::make_unique<json::TextReader>(*text_)) {
    EXPECT_TRUE(reader_->parse_value(root_)) << *text_;
  }
  const json::Value& root() const { return root_; }
  const std::string& text() const { return *text_; }

  // The member `key` of an object; null when absent.
  static json::Value at(const json::Value& object, std::string_view key) {
    if (!object.is(json::Kind::Object)) return {};
    for (const auto& m : object.as_object()) {
      if (m.key == key) return m.value;
    }
    return {};
  }
  static json::Value at(const json::Value& v, std::string_view k1, std::string_view k2) { return at(at(v, k1), k2); }
  // The text `key` of each object of a list.
  static std::vector<std::string> texts(const json::Value& list, std::string_view key) {
    std::vector<std::string> out;
    if (!list.is(json::Kind::Array)) return out;
    for (const auto& item : list.as_array()) out.emplace_back(at(item, key).as_string());
    return out;
  }

 private:
  std::unique_ptr<std::string> text_;
  std::unique_ptr<json::TextReader> reader_;
  json::Value root_;
};

// A flag of the member in a `member_upserted` body; a flag left out is false.
inline bool member_flag(const std::string& body, std::string_view flag) {
  const Json json(body);
  const json::Value v = Json::at(Json::at(json.root(), "ev", "member"), flag);
  return v.is(json::Kind::Bool) && v.as_bool();
}

// Captures log lines while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::string_view filter = "trace") : sink_(std::make_shared<Sink>()) {
    log::install(*log::Filter::parse(filter), sink_);
  }
  ~LogCapture() { log::uninstall(); }
  bool contains(std::string_view text) const { return count(text) > 0; }
  // The lines that hold `text`.
  std::size_t count(std::string_view text) const {
    std::lock_guard lock(sink_->mutex);
    return static_cast<std::size_t>(std::count_if(sink_->lines.begin(), sink_->lines.end(),
                                                  [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

 private:
  struct Sink : log::Sink {
    std::mutex mutex;
    std::vector<std::string> lines;
    void write(log::Level, std::string_view line) override {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    }
  };
  std::shared_ptr<Sink> sink_;
};

class HubTest : public ::testing::Test {
 protected:
  HubTest() {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("qev-hub-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    open_hub();
  }
  ~HubTest() override {
    hub_.reset();
    // Work that never fell due (a removed member's delayed close) holds a
    // link, and a fake link holds the clock: dropped here, or the two keep
    // each other.
    clock_->drop_pending();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // A hub over the test's database file, as a start of the server builds
  // it.
  void open_hub() {
    auto db = db::open(dir_ / "qev.db");
    if (!db) throw std::runtime_error(db.error().chain());
    Fingerprint fingerprint{};
    for (std::size_t i = 0; i < fingerprint.size(); ++i) fingerprint[i] = static_cast<std::uint8_t>(i);
    HubSetup setup{
        .db = std::move(*db),
        .fingerprint = fingerprint,
        .public_host = "qev.example",
        .port = 7766,
        .files_dir = dir_ / "files",
        .clock = clock_,
        .env = [env = env_](std::string_view name) -> std::optional<std::string> {
          const auto it = env->find(std::string(name));
          if (it == env->end()) return std::nullopt;
          return it->second;
        }};
    hub_ = Hub::create(std::move(setup));
  }
  // Stops the hub and starts a new one on the same database, as a restart
  // of the server does; the sessions of the old one are forgotten.
  void restart_hub() {
    sessions_.clear();
    hub_.reset();
    open_hub();
  }
  // Runs the tasks that are ready (media writers, acknowledgement waits).
  void run_tasks() {
    io_.restart();
    io_.poll();
  }

  Hub& hub() { return *hub_; }
  ManualClock& clock() { return *clock_; }
  void set_env(const std::string& name, const std::string& value) { (*env_)[name] = value; }

  // Stores a member who joined `ago` before now.
  std::string add_member(const std::string& id, records::MemberRole role = records::MemberRole::member,
                         std::chrono::milliseconds ago = 0ms) {
    const auto stored = db::upsert_member(hub_->db, id, id + "'s name", role, false, clock_->unix_ms() - ago.count());
    EXPECT_TRUE(stored && *stored) << id;
    return id;
  }
  void give_roles(const std::string& id, std::vector<std::int64_t> roles) {
    EXPECT_TRUE(db::set_member_roles(hub_->db, id, roles));
  }
  std::int64_t add_role(const std::string& name) {
    auto role = db::create_role(hub_->db, name, 0, 0, false);
    EXPECT_TRUE(role);
    return role->id;
  }
  records::ChannelInfo add_channel(const std::string& name, records::ChannelKind kind = records::ChannelKind::text,
                                   bool private_ = false, std::vector<std::int64_t> view_roles = {}) {
    auto c = db::create_channel(hub_->db, name, kind, private_, view_roles, clock_->unix_ms());
    EXPECT_TRUE(c) << name;
    return *c;
  }
  // Runs SQL of the test's own on the database (to break it, say).
  void sql(const char* text) {
    auto conn = hub_->db.lock();
    auto done = conn.exec_batch(text);
    ASSERT_TRUE(done) << done.error().chain();
  }

  // Logs the member in; the session is kept by the fixture.
  FakeSession& login(const std::string& user, bool cap_groups = true, std::uint8_t level = 15,
                     std::uint64_t request_id = 1) {
    return login_as(user, {.groups = cap_groups, .level = level, .request_id = request_id});
  }
  // What a client announces at login.
  struct Caps {
    bool groups = true;
    bool video_feedback = false;
    bool move = false;
    std::uint8_t level = 15;
    std::uint64_t request_id = 1;
  };
  FakeSession& login_as(const std::string& user, Caps caps) {
    FakeSession* s = nullptr;
    auto done = try_login(user, caps, s);
    EXPECT_TRUE(done) << user << ": " << (done ? "" : done.error().chain());
    return *s;
  }
  // Logs the member in as login_as does and gives what log_in said; the
  // session is kept by the fixture either way.
  Status try_login(const std::string& user, Caps caps, FakeSession*& session) {
    auto& s = *sessions_.emplace_back(std::make_unique<FakeSession>());
    s.user = user;
    s.id = hub_->take_session_id();
    s.link->media(io_.get_executor(), clock_);
    session = &s;
    return log_in(*hub_, Login{s.id, user, s.link, s.outbox, s.voice_cell, caps.request_id, caps.groups,
                               caps.video_feedback, caps.move, caps.level});
  }
  // Logs in and drops what the login queued anywhere.
  FakeSession& login_quiet(const std::string& user, bool cap_groups = true, std::uint8_t level = 15) {
    FakeSession& s = login(user, cap_groups, level);
    drain();
    return s;
  }
  void drain() {
    for (auto& s : sessions_) s->frames();
  }
  // Moves the fake clock on by `d`, then runs what that made ready on `io`.
  void pass(asio::io_context& io, std::chrono::milliseconds d) {
    clock_->advance(d);
    io.restart();
    while (io.poll() > 0) {
    }
  }

  // A removal under way, as remove_member was handed it: its store and
  // notices are posted to `on` (the fixture's tasks unless given: run_tasks),
  // its outcome lands in `outcome`.
  struct Removing {
    std::shared_ptr<std::optional<Result<db::Removed>>> outcome =
        std::make_shared<std::optional<Result<db::Removed>>>();
    bool landed() const { return outcome->has_value(); }
  };
  // A store that stores nothing and succeeds.
  static Result<db::Removed> stored_nothing() { return db::Removed::stored; }
  Removing start_removal(const std::string& user, std::function<Result<db::Removed>()> store,
                         std::shared_ptr<Standing> remover = std::make_shared<Standing>(),
                         asio::io_context* on = nullptr) {
    Removing r;
    asio::io_context& io = on ? *on : io_;
    remove_member(hub_, Removal{.user = user,
                                .reason = "Be nice.",
                                .remover = std::move(remover),
                                .store = std::move(store),
                                .post = [&io](std::function<void()> work) { asio::post(io, std::move(work)); },
                                .done = [out = r.outcome](Result<db::Removed> s) { *out = std::move(s); }});
    return r;
  }
  // Removes the member, as a kick or ban does once stored by `store`, and
  // runs the removal to its end; its outcome.
  Result<db::Removed> remove_now(const std::string& user,
                                 std::function<Result<db::Removed>()> store = stored_nothing) {
    const Removing r = start_removal(user, std::move(store));
    run_tasks();
    EXPECT_TRUE(r.landed()) << "a removal of a member with no act under way waits";
    return r.landed() ? **r.outcome : Result<db::Removed>(fail(Error("never landed")));
  }

  // Puts the session in voice in `channel_id` with `audience`, as a voice
  // join would.
  VoiceNumber put_in_voice(FakeSession& s, std::int64_t channel_id,
                           std::optional<std::vector<std::string>> audience = std::nullopt, bool is_call = false) {
    auto state = hub_->state.lock();
    const VoiceNumber n = hub_->take_voice_number();
    Participant p;
    p.session = n;
    p.user_id = s.user;
    p.channel_id = channel_id;
    p.audience = std::move(audience);
    p.is_call = is_call;
    p.hub_session = s.id;
    p.outbox = s.outbox;
    p.conn = s.link;
    state->participants.emplace(n, std::move(p));
    auto& session = state->sessions.at(s.id);
    session.voice = n;
    session.relay_voice->store(value(n));
    return n;
  }
  bool in_voice(VoiceNumber n) {
    auto state = hub_->state.lock();
    return state->participants.contains(n);
  }

  std::filesystem::path dir_;
  asio::io_context io_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<std::map<std::string, std::string>> env_ = std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<Hub> hub_;
  std::vector<std::unique_ptr<FakeSession>> sessions_;
};

}  // namespace qev::hub::testing
