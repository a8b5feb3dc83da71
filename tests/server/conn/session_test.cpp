#include "server/conn/session.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "fixture.hpp"
#include "quic/tls.hpp"
#include "quic/udp.hpp"
#include "server/conn/serve.hpp"
#include "proto/digest.hpp"
#include "server/conn/before_login.hpp"
#include "server/db/invites.hpp"
#include "server/db/settings.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/quic_fixture.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::QevClient;
using test::ServerFrame;

// A QUIC server on loopback whose connections conn::serve serves against
// the fixture's hub, and clients that talk to it.
class ConnSessionTest : public ConnTest {
 protected:
  ConnSessionTest() {
    auto config = tls::server_config(quic::testing::test_identity(), {test::kAlpn}, {});
    if (!config) throw std::runtime_error(config.error().chain());
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, *config, rt_.context());
    if (!bound) throw std::runtime_error(bound.error().chain());
    server_ = bound->endpoint;
    asio::co_spawn(rt_.context(), accept_loop(server_, hub_, limits_), asio::detached);
    auto client_side = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    if (!client_side) throw std::runtime_error(client_side.error().chain());
    clients_ = client_side->endpoint;
  }
  ~ConnSessionTest() override {
    server_.close(0, "test over");
    clients_.close(0, "test over");
    rt_.run([](quic::Endpoint a, quic::Endpoint b) -> asio::awaitable<void> {
      co_await a.wait_idle(300ms);
      co_await b.wait_idle(300ms);
    }(server_, clients_));
  }

  static asio::awaitable<void> accept_loop(quic::Endpoint server, std::shared_ptr<hub::Hub> hub, SessionLimits limits) {
    const auto executor = co_await asio::this_coro::executor;
    while (auto incoming = co_await server.accept()) {
      auto admission = hub::admit(hub, incoming->remote_address().address(), true);
      auto connection = incoming->accept();
      if (!connection || admission.verdict != hub::Verdict::admitted) continue;
      asio::co_spawn(executor, serve(hub, *connection, std::move(admission.slot), limits), asio::detached);
    }
  }

  // Runs one step on the runtime (a result without a default value goes
  // through an optional, as the runtime's future needs one).
  template <class T>
  T run(asio::awaitable<T> step) {
    auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
    return *rt_.run(wrapped(std::move(step)), 10s);
  }

  // A client that connected, wrote the preamble and read `hello`.
  std::unique_ptr<QevClient> greeted() {
    auto c = std::make_unique<QevClient>();
    const Status ok = run(c->greet(clients_, server_.local_address()));
    EXPECT_TRUE(ok) << (ok ? "" : ok.error().chain());
    return c;
  }
  // A stored member of `role`, logged in.
  std::unique_ptr<QevClient> logged_in(MemberRole role = MemberRole::member) {
    auto c = greeted();
    EXPECT_TRUE(db::upsert_member(hub().db, c->id(), "m", role, false, clock().unix_ms()));
    const auto ready = run(c->login());
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }
  // How the server closed the client's connection.
  std::pair<std::uint64_t, std::string> close_of(QevClient& c) {
    const quic::Error e = run(c.closed());
    EXPECT_EQ(e.errc, quic::Errc::application_closed) << e.text();
    return {e.code, e.reason};
  }
  std::string error_of(const Result<ServerFrame>& frame) {
    if (!frame) return "no frame: " + frame.error().chain();
    return test::text_at(frame->body, {"ev", "code"}).value_or("?") + ": " +
           test::text_at(frame->body, {"ev", "message"}).value_or("?");
  }

  SessionLimits limits_{.login_deadline = 5s, .refusal_pause = 20ms, .writer_grace = 1s};
  test::Runtime rt_{4};
  quic::Endpoint server_;
  quic::Endpoint clients_;
  const std::pair<std::uint64_t, std::string> kBye{0, "bye"};
};

TEST_F(ConnSessionTest, HelloCarriesAFreshNonceWithReZero) {
  auto a = std::make_unique<QevClient>();
  ASSERT_TRUE(run(a->connect(clients_, server_.local_address())));
  ASSERT_TRUE(run(a->open()));
  const auto hello = run(a->hello());
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->re, 0u);
  EXPECT_EQ(test::number_at(hello->body, {"ev", "proto"}), 1u);
  EXPECT_EQ(test::text_at(hello->body, {"ev", "server_name"}), "Qev Server");
  const auto nonce = test::text_at(hello->body, {"ev", "nonce"});
  ASSERT_TRUE(nonce);
  EXPECT_EQ(nonce->size(), 43u);
  auto b = std::make_unique<QevClient>();
  ASSERT_TRUE(run(b->connect(clients_, server_.local_address())));
  ASSERT_TRUE(run(b->open()));
  EXPECT_NE(test::text_at(run(b->hello())->body, {"ev", "nonce"}), nonce);
}

TEST_F(ConnSessionTest, AWrongPreambleGetsNoHello) {
  LogCapture log("qev_server::conn=debug");
  auto c = std::make_unique<QevClient>();
  ASSERT_TRUE(run(c->connect(clients_, server_.local_address())));
  ASSERT_TRUE(run(c->open(std::string_view("VRN\x02", 4))));
  EXPECT_FALSE(run(c->read()));
  EXPECT_EQ(close_of(*c), kBye);
  EXPECT_TRUE(log.contains("connection ended: not a Qev client"));
}

TEST_F(ConnSessionTest, TheFirstRequestMustBeTheLogin) {
  auto c = greeted();
  EXPECT_EQ(error_of(run(c->ask(9, R"({"op":"ping","t":1})"))), "bad_request: expected login");
  EXPECT_EQ(close_of(*c), kBye);
}

TEST_F(ConnSessionTest, LoginRefusals) {
  {
    auto c = greeted();
    const auto answer = run(c->login({.proto = 2, .id = 4}));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->re, 4u);
    EXPECT_EQ(error_of(answer),
              "version_mismatch: This server speaks protocol v1; your app speaks v2. Please update.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  {
    auto c = greeted();
    auto forged = std::make_unique<QevClient>();  // signs with another key
    ASSERT_TRUE(run(c->send(1, R"({"op":"login","proto":1,"user_id":")" + forged->id() +
                                   R"(","sig":")" + b64(64) + R"(","name":"x"})")));
    EXPECT_EQ(error_of(run(c->reply_to(1))), "unauthorized: identity proof failed");
    EXPECT_EQ(close_of(*c), kBye);
  }
  {
    auto c = greeted();  // not a member, and no invite
    EXPECT_EQ(error_of(run(c->login())), "invite_invalid: You need an invite link to join this server.");
    EXPECT_EQ(close_of(*c), kBye);
  }
}

TEST_F(ConnSessionTest, AnInviteMakesAMemberAndNamesAreCleaned) {
  ASSERT_TRUE(db::create_invite(hub().db, {.code = "welcome1", .created_by = "server"}, clock().unix_ms()));
  auto c = greeted();
  const auto ready = run(c->login({.name = "@@everyone", .invite = "welcome1", .id = 3}));
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->type, "ready");
  EXPECT_EQ(ready->re, 3u);
  EXPECT_EQ(db::user(hub().db, c->id())->name, "Anonymous");
}

TEST_F(ConnSessionTest, RequestsAreAnsweredInOrderAndIdZeroNever) {
  auto c = logged_in();
  ASSERT_TRUE(run(c->send(0, R"({"op":"ping","t":5})")));
  ASSERT_TRUE(run(c->send(0, R"({"op":"no_such_op"})")));
  ASSERT_TRUE(run(c->send(7, R"({"op":"ping","t":6})")));
  ASSERT_TRUE(run(c->send(8, R"({"op":"no_such_op"})")));
  const auto pong = run(c->read());
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->re, 7u);
  EXPECT_EQ(test::number_at(pong->body, {"ev", "t"}), 6u);
  EXPECT_EQ(error_of(run(c->read())),
            "bad_request: This server is older than your app and can't do that yet.");
  EXPECT_EQ(run(c->ask(9, R"({"op":"ping","t":9})"))->type, "pong");  // still open
}

TEST_F(ConnSessionTest, AFloodGetsRateLimitedAndTheConnectionStays) {
  auto c = logged_in();
  for (int i = 1; i <= 81; ++i) ASSERT_TRUE(run(c->send(i, R"({"op":"voice_leave"})")));
  for (int i = 1; i <= 80; ++i) {
    const auto answer = run(c->reply_to(i));
    ASSERT_TRUE(answer);
    EXPECT_NE(test::text_at(answer->body, {"ev", "code"}), "rate_limited") << i;
  }
  EXPECT_EQ(error_of(run(c->reply_to(81))), "rate_limited: Slow down a little.");
  clock().advance(1s);  // 20 tokens come back
  EXPECT_EQ(run(c->ask(82, R"({"op":"ping","t":1})"))->type, "pong");
}

TEST_F(ConnSessionTest, BadFramesEndTheConnectionWithoutAReply) {
  LogCapture log("qev_server::conn=debug");
  {
    auto c = logged_in();
    ASSERT_TRUE(run(c->send_raw(std::string("\x00\x10\x00\x01", 4))));  // 1,048,577 bytes announced
    EXPECT_EQ(close_of(*c), kBye);
    EXPECT_TRUE(log.contains("connection ended: control frame too large (1048577 bytes)"));
  }
  {
    auto c = logged_in();
    ASSERT_TRUE(run(c->send(1, R"({"op":"ping","t":)")));
    EXPECT_FALSE(run(c->read()));
    EXPECT_EQ(close_of(*c), kBye);
    EXPECT_TRUE(log.contains("connection ended: malformed control frame: "));
  }
}

TEST_F(ConnSessionTest, ALargestFrameIsRead) {
  auto c = logged_in();
  // {"id":1,"req":{"op":"ping","t":1}} padded with spaces to exactly 1 MiB.
  std::string body = R"({"id":1,"req":{"op":"ping","t":1}})";
  body.append(1'048'576 - body.size(), ' ');
  std::string frame = {'\x00', '\x10', '\x00', '\x00'};
  ASSERT_TRUE(run(c->send_raw(frame + body)));
  EXPECT_EQ(run(c->reply_to(1))->type, "pong");
}

TEST_F(ConnSessionTest, AClientThatFinishesEndsCleanly) {
  LogCapture log("qev_server::conn=debug");
  auto c = logged_in();
  c->finish();
  EXPECT_EQ(close_of(*c), kBye);
  EXPECT_TRUE(log.contains("connection closed"));
  auto state = hub().state.lock();
  EXPECT_TRUE(state->sessions.empty());
}

TEST_F(ConnSessionTest, AMessageReachesTheOtherMemberAndAKickClosesWithCodeFour) {
  auto owner = logged_in(MemberRole::owner);
  auto ann = logged_in();
  const auto general = add_channel("general");
  const sealed::Sealed seal = seal_by(owner->id());
  const std::string send = R"({"op":"send_message","channel_id":)" + std::to_string(general.id) +
                           R"(,"content":"","nonce":"n-1","sealed":{"key":{"owner":")" + owner->id() + R"(","id":")" +
                           seal.key.id + R"("},"nonce":")" + seal.nonce + R"(","ct":")" + seal.ct + R"(","sig":")" +
                           seal.sig + R"("}})";
  EXPECT_EQ(run(owner->ask(2, send))->type, "ok");
  const auto created = run(ann->next_of("message_created"));
  ASSERT_TRUE(created);
  EXPECT_EQ(created->re, 0u);
  EXPECT_EQ(test::text_at(created->body, {"ev", "nonce"}), "n-1");

  EXPECT_EQ(run(owner->ask(3, R"({"op":"kick","user_id":")" + ann->id() + R"("})"))->type, "ok");
  EXPECT_EQ(test::text_at(run(ann->next_of("kicked"))->body, {"ev", "reason"}), "You were kicked from this server.");
  clock().advance(400ms);
  EXPECT_EQ(close_of(*ann), (std::pair<std::uint64_t, std::string>{4, "removed"}));
}

// ---- Requests answered without a login -------------------------------------

TEST_F(ConnSessionTest, ABugReportIsAnsweredOnceAndTheConnectionEnds) {
  const std::string report = R"({"op":"report_bug","report":{"title":"Crash","body":"on start","kind":"bug"}})";
  {
    auto c = greeted();  // the inbox is closed
    EXPECT_EQ(error_of(run(c->ask(5, report))), "rate_limited: This server doesn't collect bug reports.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  ASSERT_TRUE(db::meta_set(hub().db, db::key::bug_reports, "1"));
  auto c = greeted();
  const auto answer = run(c->ask(6, report));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "ok");
  EXPECT_EQ(answer->re, 6u);
  EXPECT_FALSE(run(c->read()));  // the stream ends after the one answer
  EXPECT_EQ(close_of(*c), kBye);
  EXPECT_TRUE(hub().state.lock()->sessions.empty());
}

TEST_F(ConnSessionTest, MySubmissionsNeedsTheAuthorsProof) {
  {
    auto c = greeted();
    auto other = std::make_unique<QevClient>();
    EXPECT_EQ(error_of(run(c->ask(2, R"({"op":"my_submissions","author_id":")" + other->id() + R"(","sig":")" +
                                         b64(64) + R"("})"))),
              "unauthorized: That signature doesn't check out.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  auto c = greeted();
  const auto sig = run(c->submission_sig(crypto::sha256(ByteView(kMySubmissionsLabel))));
  ASSERT_TRUE(sig);
  const auto answer =
      run(c->ask(3, R"({"op":"my_submissions","author_id":")" + c->id() + R"(","sig":")" + *sig + R"("})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "my_submissions") << answer->body;
  EXPECT_EQ(close_of(*c), kBye);
}

class ConnSubmissionTest : public ConnSessionTest {
 protected:
  void SetUp() override { ASSERT_TRUE(db::meta_set(hub().db, db::key::plugin_submissions, "1")); }

  static std::string files_json(const std::vector<records::SourceFile>& files) {
    std::string out = "[";
    for (const auto& f : files) {
      if (out.size() > 1) out += ",";
      out += R"({"path":)" + test::json_string(f.path) + R"(,"data":)" + test::json_string(f.data) + "}";
    }
    return out + "]";
  }
  static std::string submission_json(const records::PluginSubmission& s) {
    return R"({"op":"submit_plugin","submission":{"name":)" + test::json_string(s.name) + R"(,"kind":"program",)" +
           R"("version":"1.0","files":)" + files_json(s.files) + R"(,"author_id":)" + test::json_string(s.author_id) +
           R"(,"sig":)" + test::json_string(s.sig) + R"(,"parts":)" + std::to_string(s.parts) + "}}";
  }
  static std::string part_json(const std::vector<records::SourceFile>& files) {
    return R"({"op":"submission_part","files":)" + files_json(files) + "}";
  }
  static std::string b64_text(std::string_view text) { return encoding::base64url_encode(ByteView(text)); }
};

TEST_F(ConnSubmissionTest, ASignedSubmissionInPartsIsJoinedCheckedAndAnsweredWithItsId) {
  auto c = greeted();
  const records::SourceFile cargo{"Cargo.toml", b64_text("[package]\nname = \"x\"\n")};
  const records::SourceFile main_a{"src/main.rs", b64_text("fn main() ")}, main_b{"src/main.rs", b64_text("{}")};
  // The author signs the whole submission, its chunked file joined.
  records::PluginSubmission whole{.name = "Tool", .kind = "program", .version = "1.0",
                                  .files = {cargo, {"src/main.rs", b64_text("fn main() {}")}}, .author_id = c->id()};
  const auto sig = run(c->submission_sig(control::submission_digest(whole)));
  ASSERT_TRUE(sig);
  records::PluginSubmission first = whole;
  first.files = {cargo, main_a};
  first.sig = *sig;
  first.parts = 1;
  ASSERT_TRUE(run(c->send(8, submission_json(first))));
  ASSERT_TRUE(run(c->send(9, part_json({main_b}))));
  const auto answer = run(c->reply_to(8));  // the parts are not answered one by one
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "submitted") << answer->body;
  EXPECT_EQ(answer->re, 8u);
  EXPECT_GT(test::number_at(answer->body, {"ev", "id"}).value_or(0), 0u);
  EXPECT_EQ(close_of(*c), kBye);
}

TEST_F(ConnSubmissionTest, Refusals) {
  LogCapture log("qev_server::conn=debug");
  const records::PluginSubmission plain{.name = "Tool", .files = {{"Cargo.toml", b64_text("[package]")}}};
  {
    auto c = greeted();
    auto too_many = plain;
    too_many.parts = 201;
    EXPECT_EQ(error_of(run(c->ask(1, submission_json(too_many)))), "rate_limited: It comes in 201 parts: 200 at most.");
    EXPECT_EQ(close_of(*c), kBye);
    EXPECT_TRUE(log.contains("submission refused: It comes in 201 parts: 200 at most."));
  }
  {
    auto c = greeted();
    auto in_parts = plain;
    in_parts.parts = 2;
    ASSERT_TRUE(run(c->send(1, submission_json(in_parts))));
    ASSERT_TRUE(run(c->send(2, part_json({{"a.rs", b64_text("a")}}))));
    ASSERT_TRUE(run(c->send(3, R"({"op":"ping","t":1})")));
    EXPECT_EQ(error_of(run(c->reply_to(1))), "rate_limited: Expected the rest of its files.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  {
    auto c = greeted();  // a signature by someone else
    auto forged = plain;
    forged.author_id = std::make_unique<QevClient>()->id();
    forged.sig = b64(64);
    EXPECT_EQ(error_of(run(c->ask(1, submission_json(forged)))), "rate_limited: Its signature doesn't check out.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  {
    auto c = greeted();  // unsigned and taken: answered ok
    const auto answer = run(c->ask(1, submission_json(plain)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "ok") << answer->body;
  }
}

}  // namespace
}  // namespace qev::conn
