// The real qev-server started from the shell on a temporary data folder:
// its banner and links, a first and a later start, IPv4 and IPv6 binds, a
// second server on a taken address or on a folder in use, QUIC connections
// reaching the accept loop, the announcement to a home service, and shutdown on a signal.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#endif

#include <asio/ip/udp.hpp>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "db/invites.hpp"
#include "db/open.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "platform/error_text.hpp"
#include "proto/encoding.hpp"
#include "proto/invite.hpp"
#include "proto/json/text_reader.hpp"
#include "quic/tls.hpp"
#include "server/directory/http_stub.hpp"
#include "server/directory/keys.hpp"
#include "server/directory/signer.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kReady = "  Press Ctrl+C to stop.\n";

// What the server printed, without the log lines after its banner (each
// starts with its timestamp): the casino's first tick logs the weekly
// tournament it lists, which may come before the test reads or signals.
std::string printed(const std::string& out) {
  const std::size_t ready = out.rfind(kReady);
  if (ready == std::string::npos) return out;
  std::string kept = out.substr(0, ready);
  for (std::size_t line = ready; line < out.size();) {
    const std::size_t end = std::min(out.find('\n', line), out.size() - 1) + 1;
    if (!std::isdigit(static_cast<unsigned char>(out[line]))) kept.append(out, line, end - line);
    line = end;
  }
  return kept;
}

class StartupTest : public ::testing::Test {
 protected:
  std::unique_ptr<test::ServerProcess> start(std::vector<std::string> args,
                                             std::map<std::string, std::string> env = {}) {
    env.try_emplace("QEV_DIRECTORY", "off");
    return std::make_unique<test::ServerProcess>(test::Launch{std::move(args), dir_.path(), std::move(env)});
  }
  fs::path data() const { return dir_ / "qev-data"; }

  // The full link of `code` for this folder's certificate.
  std::string link(std::string_view host, std::uint16_t port, std::string_view code) const {
    std::ifstream in(data() / "server-cert.der", std::ios::binary);
    const std::vector<std::uint8_t> cert{std::istreambuf_iterator<char>(in), {}};
    return control::invite_link(host, port, code, tls::fingerprint(cert));
  }

  struct Codes {
    std::optional<std::string> owner;
    std::string invite;
  };
  Codes codes() const {
    auto db = db::open(data() / "qev.db");
    EXPECT_TRUE(db);
    return {db::invite_code_for_role(*db, records::MemberRole::owner, 0),
            db::meta_get(*db, db::key::default_invite).value_or("")};
  }

  std::string banner(std::string_view host, std::string_view shown, std::uint16_t port,
                     const std::string& name, bool hint) const {
    const Codes c = codes();
    const std::string p = std::to_string(port);
    std::string out = "\n  Qev server \"" + name + "\" is running on UDP " + std::string(shown) + ":" + p +
                      "\n  Data folder: qev-data\n\n";
    if (c.owner)
      out += "  YOUR OWNER LINK (use it yourself first; it works once and makes you the owner):\n    " +
             link(host, port, *c.owner) + "\n\n";
    out += "  Invite link for friends:\n    " + link(host, port, c.invite) + "\n\n";
    if (hint)
      out += "  These links use your local network address. For friends outside your home,\n"
             "  forward UDP port " + p + " on your router and restart with --public-host <your public IP or domain>.\n\n";
    return out + std::string(kReady);
  }

  test::TempDir dir_{"qev-startup"};
};

bool ipv6_loopback_works() {
  asio::io_context io;
  std::error_code ec;
  asio::ip::udp::socket s(io);
  s.open(asio::ip::udp::v6(), ec);
  if (!ec) s.bind({asio::ip::make_address("::1"), 0}, ec);
  return !ec;
}

TEST_F(StartupTest, FirstAndLaterStartShowTheBannerAndStopOnASignal) {
  struct Run {
    int signal;
    bool first;
  };
  for (const Run run : {Run{SIGTERM, true}, Run{SIGINT, false}}) {
    SCOPED_TRACE(run.first ? "first" : "later");
    auto server = start({"--bind", "127.0.0.1:0", "--name", "Den"});
    ASSERT_TRUE(server->wait_for_output(kReady)) << server->out() << server->err();
    const std::string out = server->out();
    EXPECT_EQ(out.find("created a new community: Den") != std::string::npos, run.first) << out;
    const std::uint16_t port = test::banner_port(out);
    EXPECT_NE(port, 0);
    const std::string expected = banner("127.0.0.1", "127.0.0.1", port, "Den", true);
    EXPECT_TRUE(printed(out).ends_with(expected)) << out << "\nwanted:\n" << expected;

    server->signal(run.signal);
    EXPECT_EQ(server->wait(), 0) << server->err();
    EXPECT_TRUE(printed(server->out()).ends_with(std::string(kReady) + "Shutting down...\n")) << server->out();
    EXPECT_EQ(server->err(), "");
  }
}

TEST_F(StartupTest, Ipv6LoopbackBindIsTheLinksHost) {
  if (!ipv6_loopback_works()) GTEST_SKIP() << "no IPv6 loopback here";
  auto server = start({"--bind", "[::1]:0"});
  ASSERT_TRUE(server->wait_for_output(kReady)) << server->out() << server->err();
  const std::uint16_t port = test::banner_port(server->out());
  EXPECT_TRUE(printed(server->out()).ends_with(banner("::1", "[::1]", port, "My Qev Server", true))) << server->out();
  server->signal(SIGTERM);
  EXPECT_EQ(server->wait(), 0);
}

TEST_F(StartupTest, StoredPublicHostGoesIntoTheLinksWithoutTheRouterHint) {
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "given" : "stored");
    std::vector<std::string> args{"--bind", "127.0.0.1:0"};
    if (given) args.insert(args.end(), {"--public-host", " example.org "});
    auto server = start(args);
    ASSERT_TRUE(server->wait_for_output(kReady)) << server->err();
    const std::uint16_t port = test::banner_port(server->out());
    EXPECT_TRUE(printed(server->out()).ends_with(banner("example.org", "127.0.0.1", port, "My Qev Server", false)))
        << server->out();
    server->signal(SIGTERM);
    EXPECT_EQ(server->wait(), 0);
  }
  // An empty value goes back to the local address.
  auto server = start({"--bind", "127.0.0.1:0", "--public-host", ""});
  ASSERT_TRUE(server->wait_for_output(kReady)) << server->err();
  EXPECT_NE(server->out().find("  These links use your local network address."), std::string::npos);
  server->signal(SIGTERM);
  EXPECT_EQ(server->wait(), 0);
}

TEST_F(StartupTest, SecondServerOnTheSameAddressEndsWithoutABanner) {
  auto first = start({"--bind", "127.0.0.1:0"});
  ASSERT_TRUE(first->wait_for_output(kReady)) << first->err();
  const std::string address = "127.0.0.1:" + std::to_string(test::banner_port(first->out()));

  // A folder of its own: the first server's folder is locked anyway.
  auto second = start({"--data", "other", "--bind", address});
  EXPECT_EQ(second->wait(), 1);
  EXPECT_EQ(second->err(), "\nError: binding UDP " + address + " (is another server already using this port?): " +
                               platform::error_text(asio::error::address_in_use) + "\n" +
                               std::string(test::kAfterError));
  EXPECT_EQ(second->out().find("Qev server"), std::string::npos) << second->out();

  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(), 0);
}

TEST_F(StartupTest, OneServerPerDataFolderWhileTheSubcommandsWorkBesideIt) {
  auto first = start({"--bind", "127.0.0.1:0"});
  ASSERT_TRUE(first->wait_for_output(kReady)) << first->err();
  // Chips a member has at one of the first server's tables.
  {
    auto db = db::open(data() / "qev.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db::save_poker_record(*db, "player", db::fresh_poker_record(), 500));
  }

  // Another address does not make it another server: refused before it
  // reads or changes anything.
  auto second = start({"--bind", "127.0.0.1:0"});
  EXPECT_EQ(second->wait(), 1);
  EXPECT_EQ(second->err(),
            "\nError: another qev-server is already running on qev-data\n" + std::string(test::kAfterError));
  EXPECT_EQ(second->out(), "");
  {
    auto db = db::open(data() / "qev.db");
    ASSERT_TRUE(db);
    auto held = db::poker_record(*db, "player");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->held, 500u);
  }

  const std::map<std::string, std::string> env{{"QEV_DIRECTORY", "off"}};
  const test::Outcome invite = test::run_to_end({{"invite"}, dir_.path(), env});
  EXPECT_EQ(invite.status, 0) << invite.err;
  EXPECT_TRUE(invite.out.starts_with("qev://")) << invite.out;
  const test::Outcome owner = test::run_to_end({{"owner-invite"}, dir_.path(), env});
  EXPECT_EQ(owner.status, 0) << owner.err;
  const test::Outcome links = test::run_to_end({{"links"}, dir_.path(), env});
  EXPECT_EQ(links.status, 0) << links.err;
  EXPECT_TRUE(links.out.starts_with("QEV_NAME=My Qev Server\n")) << links.out;
  const test::Outcome fixed = test::run_to_end({{"mark-fixed", "1"}, dir_.path(), env});
  EXPECT_EQ(fixed.status, 0) << fixed.err;
  EXPECT_EQ(fixed.out, "Bug report #1: not on this server\n");

  // Killed without a chance to clean up: the lock went with the process.
  first->kill();
  EXPECT_EQ(first->wait(), -1);
  auto third = start({"--bind", "127.0.0.1:0"});
  ASSERT_TRUE(third->wait_for_output(kReady)) << third->err();
  third->signal(SIGTERM);
  EXPECT_EQ(third->wait(), 0);
}

TEST_F(StartupTest, ConnectionsReachTheAcceptLoop) {
  auto server = start({"--bind", "127.0.0.1:0"});
  ASSERT_TRUE(server->wait_for_output(kReady)) << server->err();
  const asio::ip::udp::endpoint address(asio::ip::make_address("127.0.0.1"), test::banner_port(server->out()));

  test::Runtime rt;
  auto client = test::connect(rt.context(), address);
  ASSERT_TRUE(client);
  auto handshake = rt.run(client->connection.handshake());
  ASSERT_TRUE(handshake) << handshake.error().text();
  // A stream that does not begin as a Qev client's is turned away at once,
  // rather than after the wait for a control stream.
  const std::string sent = rt.run([&]() -> asio::awaitable<std::string> {
    auto stream = co_await client->connection.open_bi();
    if (!stream) co_return stream.error().text();
    auto written = co_await stream->send.write_all(ByteView("HTTP"));
    co_return written ? "" : written.error().text();
  }());
  ASSERT_EQ(sent, "");
  const quic::Error closed = rt.run(client->connection.closed());
  EXPECT_EQ(closed.errc, quic::Errc::application_closed) << closed.text();
  EXPECT_EQ(closed.code, 0u);
  EXPECT_EQ(closed.reason, "bye");

  // Only "vorne/1" is spoken.
  auto stranger = test::connect(rt.context(), address, {"other/1"});
  ASSERT_TRUE(stranger);
  EXPECT_FALSE(rt.run(stranger->connection.handshake()));

  server->signal(SIGINT);
  EXPECT_EQ(server->wait(), 0);
}

#ifdef __linux__
// The benchmarks split the server's processor time by the kind of its
// threads, which they tell by their names: the casino's one thread, one I/O
// thread per processor the server may use, the request pool (as many, at
// least two), the blocking pool and the database's folds. A thread takes
// its starter's name, so each is named where it starts: the casino's after
// it has started the thread that gives it its turns, the pools' while
// they start theirs, the folds' whatever thread opened the database.
TEST_F(StartupTest, TheServersThreadsCarryTheNamesOfTheirKinds) {
  auto server = start({"--bind", "127.0.0.1:0"});
  ASSERT_TRUE(server->wait_for_output(kReady)) << server->err();
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(server->pid()) + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(static_cast<pid_t>(server->pid()), sizeof allowed, &allowed), 0);
  const auto processors = static_cast<std::ptrdiff_t>(CPU_COUNT(&allowed));
  const auto named = [&](std::string_view name) { return std::count(names.begin(), names.end(), name); };
  SCOPED_TRACE(::testing::PrintToString(names));
  EXPECT_EQ(named("qev-casino"), 1);
  EXPECT_EQ(named("qev-io"), processors);
  EXPECT_EQ(named("qev-requests"), std::max<std::ptrdiff_t>(2, processors));
  EXPECT_EQ(named("qev-blocking"), 16);
  EXPECT_EQ(named("qev-fold"), 1);
  server->signal(SIGTERM);
  EXPECT_EQ(server->wait(), 0);
}
#endif

// The text of member `key` in the JSON object `text`.
std::string text_member(const std::string& text, std::string_view key) {
  json::TextReader reader(text);
  json::Value root;
  if (!reader.parse_value(root) || !root.is(json::Kind::Object)) return {};
  for (const auto& m : root.as_object())
    if (m.key == key && m.value.is(json::Kind::String)) return std::string(m.value.as_string());
  return {};
}

TEST_F(StartupTest, ListedInvitesAreAnnouncedSignedWithTheServersKey) {
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::string> bodies;
  directory::testing::HttpStub home([&](const directory::testing::HttpRequest& request) {
    {
      std::lock_guard lock(mu);
      bodies.push_back(request.body);
    }
    arrived.notify_all();
    return directory::testing::http_response(200, "{}");
  });
  const std::map<std::string, std::string> env{{"QEV_DIRECTORY", home.url()}};
  const test::Outcome invited =
      test::run_to_end({{"--public-host", "example.org", "--bind", "127.0.0.1:7799", "invite"}, dir_.path(), env});
  ASSERT_EQ(invited.status, 0) << invited.err;
  const std::string code = invited.out.substr(17, 8);  // "https://qev.link/" and the code

  auto server = start({"--public-host", "example.org", "--bind", "127.0.0.1:0"}, env);
  ASSERT_TRUE(server->wait_for_output(kReady)) << server->err();
  const std::uint16_t port = test::banner_port(server->out());
  {
    // The first announcement comes a few seconds after start.
    std::unique_lock lock(mu);
    ASSERT_TRUE(arrived.wait_for(lock, test::patience(), [&] { return bodies.size() >= 2; }));
  }
  const std::string body = bodies[1];
  const std::string payload = text_member(body, "payload");
  EXPECT_NE(payload.find(R"("host":"example.org","port":)" + std::to_string(port) + ","), std::string::npos)
      << payload;
  EXPECT_NE(payload.find(R"("online":0,"codes":[")" + code + R"("])"), std::string::npos) << payload;

  std::ifstream in(data() / "server-cert.der", std::ios::binary);
  const std::vector<std::uint8_t> cert{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text_member(body, "cert"), encoding::base64url_encode(cert));
  EXPECT_EQ(text_member(body, "scheme"), "ecdsa-p256-sha256");
  EXPECT_TRUE(directory::testing::verifies(text_member(body, "cert"), "ecdsa-p256-sha256",
                                           std::string(directory::kAnnounceContext) + payload,
                                           text_member(body, "sig")));

  // The server stores that it is listed once the answer is back, a moment
  // after the stub has seen the body.
  EXPECT_TRUE(server->wait_for_output("lists this server's invites")) << server->out();
  server->signal(SIGTERM);
  EXPECT_EQ(server->wait(), 0);
  auto db = db::open(data() / "qev.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(db::meta_get(*db, db::key::directory_listed), "1");
}

}  // namespace
}  // namespace qev::e2e
