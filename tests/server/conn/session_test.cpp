/*
 * Drives whole control sessions over loopback QUIC, from the preamble to the close. A refused
 * preamble or login ends the connection with code 0 and "bye"; past the login, the tests look at
 * reply order, rate limits, frame bounds and removals. Replies are matched to requests by `re`,
 * which is 0 on events that answer nothing. Two clocks are at work: the fixture's is fake and
 * moves when a test advances it, while waits for the server's threads go by the steady clock.
 */
#include "server/conn/session.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include "db/invites.hpp"
#include "db/settings.hpp"
#include "platform/system_clock.hpp"
#include "server/hub/directory_probe.hpp"
#include "server/hub/state_lock.hpp"
#include "server_fixture.hpp"
#include "support/time_scale.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::QevClient;
using test::ServerFrame;
using ConnSessionTest = ConnServerTest;

TEST_F(ConnSessionTest, HelloCarriesAFreshNonceWithReZero) {
  // Connects, opens and reads step by step instead of calling greeted(), which keeps the `hello`
  // frame to itself.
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
  // 32 bytes take 43 characters in unpadded base64: 256 bits at 6 a character, rounded up.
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
  // The read fails because the stream ends with nothing on it; the connection is still closed in
  // the ordinary way.
  EXPECT_FALSE(run(c->read()));
  EXPECT_EQ(close_of(*c), kBye);
  EXPECT_TRUE(log.contains("connection ended: not a Qev client"));
}

TEST_F(ConnSessionTest, TheFirstRequestMustBeTheLogin) {
  auto c = greeted();
  // The same ping is answered with a pong after a login, so it is the order that is refused here,
  // not the request.
  EXPECT_EQ(error_of(run(c->ask(9, R"({"op":"ping","t":1})"))), "bad_request: expected login");
  EXPECT_EQ(close_of(*c), kBye);
}

// A refused login ends its connection, so each case needs a client of its own.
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
    // The request is written out by hand because it must name an id whose key this client does not
    // hold.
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
  // The login is not refused for its name: the cleaned name is what gets stored.
  EXPECT_EQ(db::user(hub().db, c->id())->name, "Anonymous");
}

// read() takes the next frame whatever its id. If either request with id 0 were answered, even
// with an error, that answer would turn up in place of the pong for 7.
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
  // An unknown op costs an error reply, not the connection.
  EXPECT_EQ(run(c->ask(9, R"({"op":"ping","t":9})"))->type, "pong");  // still open
}

// A new invite, while short links are on, is answered by the listing task
// once the home service has listed it; a vanity claim by the claim task.
TEST_F(ConnSessionTest, InvitesAndVanityClaimsAreAnsweredByTheHomeServiceTasks) {
  hub::testing::DirectoryProbe home;
  // Set before the owner logs in, so what the server asks of the home service arrives at this
  // probe's receiver.
  hub().directory.set(home.handle);
  ASSERT_TRUE(db::create_invite(hub().db, {.code = "denhome", .created_by = "server"}, clock().unix_ms()));
  // The community holds "denhome" from the start, which is why the invite's answer below can name
  // a vanity link.
  ASSERT_TRUE(db::meta_set(hub().db, db::key::vanity, "denhome"));
  auto c = logged_in(MemberRole::owner);

  // Sent, not asked: the reply waits for the home service, whose part the test plays next. Waiting
  // for the reply here would block the step that makes it possible.
  ASSERT_TRUE(run(c->send(3, R"({"op":"create_invite"})")));
  // The home service is asked for an announcement and answers it.
  const bool answered = run([&]() -> asio::awaitable<bool> {
    // A real clock: the test fails, rather than hangs, when nothing comes.
    const auto clock = platform::system_clock(co_await asio::this_coro::executor);
    for (;;) {
      auto receiving = home.receiver.receive(*clock, clock->now() + test::patience());
      auto got = co_await std::move(receiving);
      // No item means that the patience ran out. An item without a reply channel expects no answer
      // and is passed over.
      if (!got.item) co_return false;
      if (got.item->reply) co_return got.item->reply->send(directory::AnnounceOutcome(stored::AnnounceReply{}));
    }
  }());
  ASSERT_TRUE(answered);
  const auto created = run(c->reply_to(3));
  ASSERT_TRUE(created);
  ASSERT_EQ(created->type, "invite_created") << created->body;
  const auto code = test::text_at(created->body, {"ev", "code"}).value_or("?");
  EXPECT_EQ(test::text_at(created->body, {"ev", "short"}), "https://qev.link/" + code) << created->body;
  EXPECT_EQ(test::text_at(created->body, {"ev", "vanity"}), "https://qev.link/denhome") << created->body;

  // Claiming the code the community has already changes nothing.
  const auto claimed = run(c->ask(4, R"({"op":"set_vanity","code":"denhome"})"));
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->type, "invites") << claimed->body;
  EXPECT_EQ(test::text_at(claimed->body, {"ev", "vanity"}), "denhome") << claimed->body;
}

TEST_F(ConnSessionTest, AFloodGetsRateLimitedAndTheConnectionStays) {
  auto c = logged_in();
  // The 81 requests go out before a single answer is read. The fake clock stands still meanwhile,
  // so no tokens come back however slow the machine is, and request 81 is the first over the
  // limit.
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
    // The length is big-endian: 00 10 00 01 is 1,048,577, one more than 1 MiB. No body follows, so
    // the length alone ends the connection. The explicit 4 is needed because the first byte is a
    // NUL.
    ASSERT_TRUE(run(c->send_raw(std::string("\x00\x10\x00\x01", 4))));  // 1,048,577 bytes announced
    EXPECT_EQ(close_of(*c), kBye);
    EXPECT_TRUE(log.contains("connection ended: control frame too large (1048577 bytes)"));
  }
  {
    auto c = logged_in();
    // The JSON stops after "t":, so the frame arrives whole but does not parse. Although it was
    // sent with an id, nothing is answered.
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
  // The text is 34 characters long, so 1,048,542 spaces are added; JSON allows whitespace after
  // the value.
  body.append(1'048'576 - body.size(), ' ');
  // Big-endian 1,048,576, the largest length accepted. Written as a list of characters because a
  // literal would end at its first NUL.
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
  // Once the client has seen the close, its session must already be gone from the hub.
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
  // An event answers no request, so its `re` is 0. The nonce it carries is the outer one the
  // sender chose, not the sealed content's.
  EXPECT_EQ(created->re, 0u);
  EXPECT_EQ(test::text_at(created->body, {"ev", "nonce"}), "n-1");

  EXPECT_EQ(run(owner->ask(3, R"({"op":"kick","user_id":")" + ann->id() + R"("})"))->type, "ok");
  EXPECT_EQ(test::text_at(run(ann->next_of("kicked"))->body, {"ev", "reason"}), "You were kicked from this server.");
  // Moves the fake clock on, so that a delay counted on it runs out before the close is awaited.
  clock().advance(400ms);
  // Code 4 with "removed" tells a kicked client apart from one whose session ended with "bye".
  EXPECT_EQ(close_of(*ann), (std::pair<std::uint64_t, std::string>{4, "removed"}));
}

// Whether `holds` came true within the test's patience, asked every
// millisecond.
bool eventually(const std::function<bool()>& holds) {
  const auto end = std::chrono::steady_clock::now() + test::patience();
  // The condition is asked before the deadline is looked at, so it is tried at least once.
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

std::string kick_of(const std::string& id) { return R"({"op":"kick","user_id":")" + id + R"("})"; }

// A kick waits for carol's request, held here; meanwhile the remover's
// connection is served: her ping, sent after the kick, is answered at once.
// The kick's `ok` comes once the removal lands, after member_removed.
TEST_F(ConnSessionTest, TheRemoverIsServedWhileHerRemovalWaits) {
  auto owner = logged_in(MemberRole::owner);
  Member& carol = member();
  Member& bob = member();
  // Holding this act stands for a request of carol's still under way; the removal cannot land
  // until end() is called.
  hub::Standing::Act hers = carol.state->standing->act();
  ASSERT_TRUE(run(owner->send(2, kick_of(carol.id))));
  ASSERT_TRUE(run(owner->send(3, R"({"op":"ping","t":1})")));
  std::vector<ServerFrame> before;
  // In an optional: a future's value must be default-constructible.
  auto until_pong = [&]() -> asio::awaitable<std::optional<Result<ServerFrame>>> {
    co_return co_await owner->until([&](const ServerFrame& f) {
      before.push_back(f);
      return f.re == 3;
    });
  };
  // Spawned with a future, not run(): the test's thread must stay free to give up after a while
  // and to release carol.
  auto reading = asio::co_spawn(rt_.strand(), until_pong(), asio::use_future);
  const bool served = reading.wait_for(test::patience()) == std::future_status::ready;
  EXPECT_TRUE(served) << "her ping waited for the kick";
  EXPECT_TRUE(db::user(hub().db, carol.id)) << "the kick waits for carol's request";
  // Ended before get() is called. If the ping were stuck behind the kick, get() would otherwise
  // never return.
  hers.end();
  const auto pong = *reading.get();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->type, "pong");
  const auto kicked_before = std::find_if(before.begin(), before.end(), [](const ServerFrame& f) { return f.re == 2; });
  EXPECT_TRUE(kicked_before == before.end()) << "her ping was answered after the kick";

  std::vector<ServerFrame> after;
  // If the kick's answer has been read already, waiting for it again would wait for a frame that
  // does not come twice.
  if (kicked_before == before.end()) {
    ASSERT_TRUE(run(owner->until([&](const ServerFrame& f) {
      after.push_back(f);
      return f.re == 2;
    })));
  }
  const auto told = std::find_if(after.begin(), after.end(), [&](const ServerFrame& f) {
    return f.type == "member_removed" && test::text_at(f.body, {"ev", "user_id"}) == carol.id;
  });
  ASSERT_FALSE(after.empty());
  // Reading stopped at the frame with `re` 2, so the last one is the kick's own answer and the
  // events heard before it stand in front.
  EXPECT_EQ(after.back().type, "ok") << after.back().body;
  EXPECT_TRUE(told != after.end()) << "answered before she was told of the removal";
  EXPECT_FALSE(db::user(hub().db, carol.id));
  const auto bobs = bob.session->types();
  EXPECT_NE(std::find(bobs.begin(), bobs.end(), "member_removed"), bobs.end());
}

// A remover who leaves while her kick waits for carol's request is
// offline at once; the kick still lands once carol's request ends.
TEST_F(ConnSessionTest, ARemoverWhoLeavesIsOfflineAtOnceAndHerRemovalLands) {
  auto owner = logged_in(MemberRole::owner);
  Member& carol = member();
  Member& bob = member();
  drain();
  hub::Standing::Act hers = carol.state->standing->act();
  ASSERT_TRUE(run(owner->send(2, kick_of(carol.id))));
  owner->finish();
  const bool offline = eventually([&] {
    auto state = hub().state.lock();
    // The lock is taken anew for each look, so the server can remove the session between two of
    // them.
    return !hub::has_session(*state, owner->id());
  });
  EXPECT_TRUE(offline) << "her session waited for her removal";
  EXPECT_TRUE(db::user(hub().db, carol.id)) << "the kick waits for carol's request";
  hers.end();

  EXPECT_TRUE(eventually([&] { return !db::user(hub().db, carol.id); })) << "the kick never landed";
  std::vector<std::string> heard;
  EXPECT_TRUE(eventually([&] {
    // Types are gathered over the polls, so the event counts whichever poll returned it.
    for (std::string& t : bob.session->types()) heard.push_back(std::move(t));
    return std::find(heard.begin(), heard.end(), "member_removed") != heard.end();
  })) << "bob was never told";
  // Carol's row is gone by now, but the test still holds her state, and its standing must say that
  // she was removed.
  EXPECT_TRUE(carol.state->standing->removed());
}

}  // namespace
}  // namespace qev::conn
