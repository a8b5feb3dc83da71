#include "server/app/tasks.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <fstream>
#include <thread>

#include "db/files.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "server/app/transport.hpp"
#include "server/hub/fixture.hpp"
#include "support/quic_client.hpp"
#include "support/time_scale.hpp"

namespace qev::server {
namespace {

using hub::testing::HubTest;
using hub::testing::LogCapture;
using namespace std::chrono_literals;

class TasksTest : public HubTest {
 protected:
  ~TasksTest() override { clock().drop_pending(); }
  // Runs what is ready; time moves only when the test says.
  void settle() {
    io_.restart();
    while (io_.poll() > 0) {
    }
  }
  void pass(std::chrono::milliseconds d) {
    clock().advance(d);
    settle();
  }

  asio::io_context io_;
  std::stop_source stop_;
};

TEST_F(TasksTest, EveryCatchesUpAfterAStepThatOverran) {
  int steps = 0;
  bool ended = false;
  asio::co_spawn(io_,
                 every(clock_, 200ms,
                       [&] {
                         // The second step takes a whole second.
                         if (++steps == 2) clock().advance(1000ms);
                       },
                       stop_.get_token()),
                 [&](std::exception_ptr) { ended = true; });
  settle();
  EXPECT_EQ(steps, 1);  // at once
  pass(199ms);
  EXPECT_EQ(steps, 1);
  pass(1ms);
  // The slow step, then the five that fell due meanwhile, one after the other.
  EXPECT_EQ(steps, 7);
  pass(199ms);
  EXPECT_EQ(steps, 7);
  pass(1ms);
  EXPECT_EQ(steps, 8);  // back on the 200 ms schedule

  stop_.request_stop();
  settle();
  EXPECT_TRUE(ended) << "a stop ends the wait at once";
  pass(1h);
  EXPECT_EQ(steps, 8);
}

// Memory goes back once per wave of departures, when a check finds that
// nobody left since the one before.
TEST(WaveEndTest, DueOnceAfterAQuietCheck) {
  WaveEnd wave;
  const struct {
    std::uint64_t ended;
    bool due;
  } checks[] = {{0, false}, {0, false}, {3, false}, {7, false}, {7, true}, {7, false}, {8, false}, {8, true}, {8, false}};
  for (std::size_t i = 0; i < std::size(checks); ++i) EXPECT_EQ(wave.due(checks[i].ended), checks[i].due) << i;
}

// Memory goes back again only once the mark's worth has been freed since it
// last went back: resident memory grown by what nothing holds any more, or
// allocations freed that stay resident; where the resident size cannot be
// read, every time.
TEST(ReturnableTest, EnoughOnceTheMarkIsFreedSinceTheLastReturn) {
  constexpr std::size_t mark = Returnable::kWorthReturning, base = 100 * mark, held = 40 * mark;
  Returnable returnable;
  EXPECT_TRUE(returnable.enough(base, held));  // nothing returned yet
  returnable.returned(base, held);
  const struct {
    const char* what;
    std::size_t resident, allocated;
    bool enough;
  } checks[] = {
      {"nothing since", base, held, false},
      {"grown by less", base + mark - 1, held, false},
      {"arrivals gone, what they touched left", base + mark, held, true},
      {"departures freed what stays resident", base, held - mark, true},
      {"some of each", base + mark / 2, held - mark / 2, true},
      {"arrivals who stay hold what grew", base + 3 * mark, held + 3 * mark, false},
      {"smaller than after the return", base - mark, held, false},
      {"resident size unknown", 0, held, true},
      {"allocations unknown: the growth alone", base + mark, 0, true},
      {"allocations unknown, grown by less", base + mark - 1, 0, false},
  };
  for (const auto& c : checks) EXPECT_EQ(returnable.enough(c.resident, c.allocated), c.enough) << c.what;
}

// The returner reads the process's memory at the end of each wave of
// connections, gives it back when enough went free since it last did, and
// measures the next wave from what was left then: a wave of members who
// stay gives nothing back, and one of departures does, though what they
// freed stays resident.
TEST(MemoryReturnerTest, GivesBackAtTheEndOfEachWaveThatFreedEnough) {
  constexpr std::size_t mb = Returnable::kWorthReturning, no_heap = 30 * mb;
  // Resident and allocated bytes as the test sets them; giving back leaves
  // resident what is allocated and what is no heap (code, stacks).
  std::size_t resident = 0, allocated = 0;
  MemoryReturner returner({.resident = [&] { return resident; },
                           .allocated = [&] { return allocated; },
                           .give_back = [&] {
                             resident = allocated + no_heap;
                             return true;
                           }});
  const struct {
    const char* what;
    std::size_t resident, allocated;  // at the wave's end
    bool given_back;
  } waves[] = {
      {"the first wave", 100 * mb, 40 * mb, true},  // leaves 70 resident
      {"arrivals who stay hold what grew", 73 * mb, 43 * mb, false},
      {"departures freed what stays resident", 73 * mb, 41 * mb, true},  // leaves 71
      {"arrivals gone, what they touched left", 73 * mb, 41 * mb, true},
  };
  std::uint64_t connections = 0;
  for (const auto& w : waves) {
    SCOPED_TRACE(w.what);
    connections += 5;
    resident = w.resident;
    allocated = w.allocated;
    EXPECT_FALSE(returner.check(connections)) << "the wave is under way";
    EXPECT_EQ(returner.check(connections), w.given_back);
  }
}

TEST_F(TasksTest, TheFileSweeperWaitsTenMinutesBetweenSweeps) {
  const std::filesystem::path files = dir_ / "files";
  auto store = [&](const std::string& id, std::chrono::minutes age, bool dm = false) {
    const auto kind = dm ? requests::FileKind::sealed : requests::FileKind::attachment;
    const std::string name(dm ? db::kDmFileName : "a.png");
    ASSERT_TRUE(db::put_file(hub().db, {id, "u", kind, name, "image/png", 3},
                             clock().unix_ms() - std::chrono::milliseconds(age).count()));
    std::ofstream(files / id) << "abc";
  };
  const std::string old_upload(32, 'a'), young_upload(32, 'b');
  store(old_upload, 61min - 10min);  // 61 minutes old at the first sweep
  store(young_upload, 59min - 10min);
  for (char c : {'c', 'd', 'e'}) store(std::string(32, c), std::chrono::hours(24 * 8), true);

  LogCapture log("qev_server=info,off");
  bool ended = false;
  asio::co_spawn(io_, file_sweeper(hub_, stop_.get_token()), [&](std::exception_ptr) { ended = true; });
  settle();
  pass(std::chrono::milliseconds(kSweepPause) - 1ms);
  EXPECT_TRUE(std::filesystem::exists(files / old_upload));
  pass(1ms);
  EXPECT_FALSE(std::filesystem::exists(files / old_upload));
  EXPECT_TRUE(std::filesystem::exists(files / young_upload));
  EXPECT_FALSE(std::filesystem::exists(files / std::string(32, 'c')));
  EXPECT_TRUE(log.contains("qev_server: files: direct-message files expired parts=3"));

  LogCapture quiet("qev_server=info,off");
  pass(std::chrono::milliseconds(kSweepPause));  // the young upload is old now; no message file left
  EXPECT_FALSE(std::filesystem::exists(files / young_upload));
  EXPECT_FALSE(quiet.contains("expired"));

  pass(kSweepPause / 2);
  stop_.request_stop();
  settle();
  EXPECT_TRUE(ended) << "a stop ends the ten minutes' pause at once";
}

// A real endpoint on loopback in front of the hub of the fixture.
class AcceptLoopTest : public HubTest {
 protected:
  AcceptLoopTest() {
    auto identity = tls::make_identity(certificate_names());
    EXPECT_TRUE(identity);
    auto config = tls::server_config(*identity, alpn_protocols(), transport_config(false, env::CongestionControl::bbr));
    EXPECT_TRUE(config);
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::move(*config), rt_.context());
    EXPECT_TRUE(bound);
    endpoint_ = bound->endpoint;
    loop_ = asio::co_spawn(rt_.context(), accept_loop(hub_, endpoint_, tasks_),
                           asio::use_future);
  }
  ~AcceptLoopTest() override { endpoint_.close(0, "test over"); }

  // How the server ended a new client's connection.
  quic::Error connect_and_wait() {
    auto client = test::connect(rt_.context(), endpoint_.local_address());
    EXPECT_TRUE(client);
    return rt_.run(client->connection.closed());
  }

  test::Runtime rt_;
  quic::Endpoint endpoint_;
  TaskSet tasks_;
  std::future<void> loop_;
};

TEST_F(AcceptLoopTest, AdmittedConnectionsGoToTheirTaskAndTheLoopEndsWithTheEndpoint) {
  const std::uint64_t started = connections_started();
  const std::uint64_t ended = connections_ended();
  const quic::Error admitted = connect_and_wait();
  EXPECT_EQ(connections_started(), started + 1);
  EXPECT_EQ(admitted.errc, quic::Errc::application_closed) << admitted.text();
  EXPECT_EQ(admitted.reason, "bye");
  // The task counts as ended once it has returned, a moment after the
  // close; it ran as one of the set.
  const auto deadline = std::chrono::steady_clock::now() + test::patience();
  while (tasks_.running() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(tasks_.running(), 0u);
  EXPECT_EQ(connections_ended(), ended + 1);

  set_env("QEV_MAX_CONNECTIONS", "0");  // nobody gets in
  const quic::Error refused = connect_and_wait();
  EXPECT_EQ(refused.errc, quic::Errc::transport_error) << refused.text();
  EXPECT_EQ(connections_started(), started + 1);  // a refused connection starts no task

  endpoint_.close(0, "done");
  EXPECT_EQ(loop_.wait_for(test::patience()), std::future_status::ready);
}

}  // namespace
}  // namespace qev::server
