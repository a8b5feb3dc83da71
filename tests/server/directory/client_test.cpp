/*
 * Drives the announcement client over real loopback sockets: most tests start an HttpStub with a
 * canned answer, post to its address, then check both the outcome handed back and the requests the
 * stub recorded. The transport tests send one fixed body, while the last two go through announce,
 * which signs a Listing before it posts. The ClientTest fixture clears the proxy variables before
 * a test body runs and restores them afterwards, so a test that wants a proxy must set one itself.
 */
#include "server/directory/client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include "http_stub.hpp"
#include "keys.hpp"
#include "server/directory/hosts.hpp"
#include "support/env.hpp"

namespace qev::directory {
namespace {

using testing::HttpRequest;
using testing::HttpStub;
using testing::http_response;

const SignedAnnounce kBody{"Y2VydA", "ecdsa-p256-sha256", R"({"ts":1,"codes":[]})", "c2ln"};

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  // The old value is saved on the first call for a name only. When SetUp clears http_proxy and a
  // test then points it at a stub, the restored value is still the machine's own. std::nullopt
  // stands for "not set", both as the new value and as the saved one.
  void set(const char* name, std::optional<std::string> value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // Copied into a string here because a later change to the environment may invalidate the
      // pointer getenv returned.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) test::set_env(name, *value);
    else test::unset_env(name);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) test::set_env(name, *value);
      else test::unset_env(name);
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// No proxy from the machine's environment may reach these tests.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
      env_.set(name, std::nullopt);
  }
  // Googletest builds a new fixture for each test, so this guard's destructor restores the
  // environment even when an ASSERT leaves the test early.
  EnvGuard env_;
};

// Uses agent's default time limit; TimeLimitCoversTheWholeRequest calls post_announce itself to
// give a shorter one.
AnnounceOutcome post_to(const std::string& url) {
  auto client = agent(url);
  return post_announce(*client, url, kBody);
}

TEST_F(ClientTest, PostsTheSignedAnnounceAsJson) {
  HttpStub stub([](const HttpRequest&) { return http_response(200, "{}"); });
  // The trailing slashes must go before the path is appended: the target checked below is
  // /api/v1/announce, not ////api/v1/announce.
  auto outcome = post_to(stub.url() + "///");
  ASSERT_TRUE(outcome) << outcome.error();
  // No wait is needed: the stub records a request before it answers, so a finished post is already
  // in the list.
  const auto requests = stub.requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/v1/announce");
  EXPECT_EQ(r.headers.at("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(r.headers.at("user-agent"), "qev-server/0.13.18");
  // With "Expect: 100-continue" a client may hold back the body for an interim reply, which the
  // stub doesn't send.
  EXPECT_FALSE(r.headers.count("expect"));
  EXPECT_EQ(r.body, to_json(kBody));
}

// An "error" member in the body outranks the status, so {"error":"x"} gives " said: x" with 500
// and with 200 alike. Without one the status decides: {} is accepted with 200 and refused with
// 404.
TEST_F(ClientTest, RepliesAndStatuses) {
  // Two bytes of object and 262142 spaces make exactly the 262144 allowed; the "too long" case
  // adds one more space.
  const std::string big_but_allowed = "{}" + std::string(kMaxReplyBytes - 2, ' ');
  struct Case {
    const char* what;
    int status;
    std::string body;
    // Goes into the response head as it is, so each header needs its own closing \r\n.
    std::string extra_headers;
    // The error after the host, or the reply read.
    std::optional<std::string> error;
    // Compared only when no error is expected; cases that leave it out expect a default reply.
    stored::AnnounceReply reply{};
  } cases[] = {
      {"full reply, unknown key skipped", 200, R"({"taken":["abc"],"want_icon":true,"extra":1})", "",
       std::nullopt, stored::AnnounceReply{{"abc"}, std::nullopt, std::nullopt, true}},
      {"vanity refused", 201, R"({"vanity_refused":"taken"})", "", std::nullopt,
       stored::AnnounceReply{{}, "taken", std::nullopt, false}},
      {"empty object", 200, "{}", "", std::nullopt},
      {"white space after the value", 200, "{} \r\n", "", std::nullopt},
      {"body of exactly the limit", 200, big_but_allowed, "", std::nullopt},
      {"error with 500", 500, R"({"error":"x"})", "", " said: x"},
      {"error with 200", 200, R"({"error":"x"})", "", " said: x"},
      {"not JSON", 200, "<html>", "", " answered HTTP 200"},
      {"text after the value", 200, "{} more", "", " answered HTTP 200"},
      {"key given twice", 200, R"({"taken":[],"taken":[]})", "", " answered HTTP 200"},
      {"404 with a reply", 404, "{}", "", " answered HTTP 404"},
      {"redirect not followed", 302, "", "Location: /elsewhere\r\n", " answered HTTP 302"},
      {"not UTF-8", 200, "{\"error\":\"\xff\"}", "", " answered oddly: the reply isn't UTF-8 text"},
      {"too long", 200, big_but_allowed + " ", "",
       " answered oddly: the reply is longer than 262144 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The lambda may borrow c because the stub's destructor joins its thread before the loop moves
    // on.
    HttpStub stub([&](const HttpRequest&) { return http_response(c.status, c.body, c.extra_headers); });
    const std::string host = "127.0.0.1:" + std::to_string(stub.port());
    auto outcome = post_to(stub.url());
    if (c.error) {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), host + *c.error);
    } else {
      ASSERT_TRUE(outcome) << outcome.error();
      EXPECT_EQ(*outcome, c.reply);
    }
    // One request whatever the answer: failures aren't retried, and the 302 isn't followed to
    // /elsewhere.
    EXPECT_EQ(stub.requests().size(), 1u);
  }
}

TEST_F(ClientTest, NoAnswerIsCouldntReach) {
  std::uint16_t closed_port;
  {
    // The system picks a free port for the stub, and leaving this scope closes the listener, so
    // the post below finds no stub there.
    HttpStub gone([](const HttpRequest&) { return std::string(); });
    closed_port = gone.port();
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(closed_port);
  auto outcome = post_to(url);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("couldn't reach 127.0.0.1:" +
                                          std::to_string(closed_port) + ": "))
      << outcome.error();
}

TEST_F(ClientTest, TimeLimitCoversTheWholeRequest) {
  // The empty answer keeps the connection open in silence, so connecting succeeds and the 200 ms
  // run out while waiting for the reply.
  HttpStub silent([](const HttpRequest&) { return std::string(); });
  auto client = agent(silent.url(), std::chrono::milliseconds(200));
  auto outcome = post_announce(*client, silent.url(), kBody);
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("couldn't reach 127.0.0.1:")) << outcome.error();
}

TEST_F(ClientTest, OnlyHttpsOrHttpToThisMachine) {
  for (std::string_view url : {"http://example.com", "http://10.0.0.1:80", "ftp://127.0.0.1:21",
                               "file:///etc/passwd", "gopher://localhost", "127.0.0.1:9",
                               "http://127.0.0.1.example.com"}) {
    SCOPED_TRACE(url);
    auto outcome = post_to(std::string(url));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "couldn't reach " + std::string(host_of(url)) +
                                   ": it takes an https:// address (http:// only for this machine)");
  }
}

TEST_F(ClientTest, LocalHomeServiceIsReachedWithoutTheProxy) {
  HttpStub home([](const HttpRequest&) { return http_response(200, "{}"); });
  // Answers with an error of its own, so a request that strays through the proxy also shows in the
  // outcome.
  HttpStub proxy([](const HttpRequest&) { return http_response(200, R"({"error":"proxied"})"); });
  env_.set("http_proxy", proxy.url());
  const std::string port = std::to_string(home.port());

  for (const std::string& url : {"http://127.0.0.1:" + port, "http://localhost:" + port + "/"}) {
    SCOPED_TRACE(url);
    auto outcome = post_to(url);
    EXPECT_TRUE(outcome) << outcome.error();
  }
  EXPECT_EQ(home.requests().size(), 2u);
  EXPECT_TRUE(proxy.requests().empty());

  // Another loopback address is not "this machine" to the proxy rule.
  auto outcome = post_to("http://127.0.0.2:" + port);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "127.0.0.2:" + port + " said: proxied");
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A plain HTTP request to a proxy carries the whole URL as its target, where a direct one
  // carries just the path.
  EXPECT_EQ(proxy.requests()[0].target, "http://127.0.0.2:" + port + "/api/v1/announce");
}

TEST_F(ClientTest, AnnounceSignsAndPosts) {
  HttpStub home([](const HttpRequest&) { return http_response(200, R"({"taken":["b"]})"); });
  Listing listing;
  listing.ts = 77;
  listing.host = "example.org";
  listing.port = 7766;
  listing.members = 1;
  listing.codes = {"a", "b"};
  const ServerSigner& signer = testing::p256_signer();
  auto outcome = announce(home.url(), signer, listing);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->taken, std::vector<std::string>{"b"});

  ASSERT_EQ(home.requests().size(), 1u);
  const std::string body = home.requests()[0].body;
  const std::string payload = to_json(listing);
  // The signature isn't known in advance, so the expected body is built with an empty one, and the
  // text before it must match byte for byte. This relies on sig being the last member.
  const std::string head = to_json(SignedAnnounce{signer.cert, signer.scheme, payload, ""});
  const std::string before_sig = head.substr(0, head.size() - 2);  // up to the opening quote of sig
  ASSERT_TRUE(body.starts_with(before_sig)) << body;
  ASSERT_TRUE(body.ends_with("\"}"));
  const std::string sig = body.substr(before_sig.size(), body.size() - before_sig.size() - 2);
  // The signature covers kAnnounceContext followed by the payload, although the body carries the
  // payload without that prefix.
  EXPECT_TRUE(testing::verifies(signer.cert, signer.scheme,
                                std::string(kAnnounceContext) + payload, sig));
}

struct FailingSigner final : Signer {
  std::string_view scheme() const override { return kSchemeEd25519; }
  Result<Bytes, std::string> sign(ByteView) const override {
    return fail(std::string("the key went away"));
  }
};

// Signing comes before any contact with the home service: its error has the prefix "signing: " and
// no host, and the stub sees no request.
TEST_F(ClientTest, SigningFailureIsTheAnnouncementsError) {
  HttpStub home([](const HttpRequest&) { return http_response(200, "{}"); });
  const ServerSigner broken{"Y2VydA", std::make_shared<FailingSigner>(), "ed25519"};
  auto outcome = announce(home.url(), broken, Listing{});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "signing: the key went away");
  EXPECT_TRUE(home.requests().empty());
}

}  // namespace
}  // namespace qev::directory
