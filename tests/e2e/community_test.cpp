// A community served by the real qev-server binary over QUIC on loopback:
// the owner joins with the owner link, a friend joins with the invite link,
// both log in with their proofs, a message from one reaches the other, the
// history pages, a flood is rate limited, a bad frame ends its connection
// and a kick closes the kicked member's connection with its code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/invites.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "proto/encoding.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::QevClient;
using test::ServerFrame;

std::string b64(std::size_t n) { return encoding::base64url_encode(std::vector<std::uint8_t>(n, 5)); }

class CommunityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0", "--name", "Den"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->out() << server_->err();
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};

    auto db = db::open(dir_ / "qev-data" / "qev.db");
    ASSERT_TRUE(db);
    owner_code_ = db::invite_code_for_role(*db, records::MemberRole::owner, 0).value_or("");
    invite_code_ = db::meta_get(*db, db::key::default_invite).value_or("");
    ASSERT_FALSE(owner_code_.empty());
    ASSERT_FALSE(invite_code_.empty());

    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override {
    clients_.close(0, "test over");
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->wait(), 0) << server_->err();
  }

  template <class T>
  T run(asio::awaitable<T> step) {
    auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
    return *rt_.run(wrapped(std::move(step)));
  }

  // A client that logged in with `invite`; its `ready` in `ready`.
  std::unique_ptr<QevClient> joined(const std::string& invite, std::string name, ServerFrame* ready = nullptr) {
    auto c = std::make_unique<QevClient>();
    const Status greeted = run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto answer = run(c->login({.name = std::move(name), .invite = invite}));
    EXPECT_TRUE(answer && answer->type == "ready") << (answer ? answer->body : answer.error().chain());
    if (ready != nullptr && answer) *ready = *answer;
    return c;
  }
  std::pair<std::uint64_t, std::string> close_of(QevClient& c) {
    const quic::Error e = run(c.closed());
    return {e.code, e.reason};
  }

  test::TempDir dir_{"qev-community"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  std::string owner_code_, invite_code_;
  test::Runtime rt_{2};
  quic::Endpoint clients_;
};

TEST_F(CommunityTest, TwoMembersChatPageHistoryAndTheOwnerKicks) {
  auto owner = joined(owner_code_, "Olive");
  auto friend_ = joined(invite_code_, "Finn");

  // The owner hears of the new channel as every member does, before its `ok`.
  ASSERT_TRUE(run(owner->send(2, R"({"op":"create_channel","name":"den","kind":"text"})")));
  const auto upserted = run(owner->next_of("channel_upserted"));
  ASSERT_TRUE(upserted);
  EXPECT_EQ(run(owner->reply_to(2))->type, "ok");
  const auto channel = test::number_at(upserted->body, {"ev", "channel", "id"});
  ASSERT_TRUE(channel) << upserted->body;
  const std::string channel_id = std::to_string(*channel);

  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 3; ++i) {
    const std::string send = R"({"op":"send_message","channel_id":)" + channel_id +
                             R"(,"content":"","nonce":"n-)" + std::to_string(i) +
                             R"(","sealed":{"key":{"owner":")" + owner->id() + R"(","id":")" + b64(12) +
                             R"("},"nonce":")" + b64(12) + R"(","ct":")" + b64(32) + R"(","sig":")" + b64(64) +
                             R"("}})";
    const auto sent = run(owner->ask(10 + i, send));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->type, "ok") << sent->body;
    const auto arrived = run(friend_->next_of("message_created"));
    ASSERT_TRUE(arrived);
    EXPECT_EQ(test::text_at(arrived->body, {"ev", "nonce"}), "n-" + std::to_string(i));
    ids.push_back(test::number_at(arrived->body, {"ev", "message", "id"}).value_or(0));
  }
  const auto holds = [](const ServerFrame& page, std::uint64_t id) {
    return page.body.find("{\"id\":" + std::to_string(id) + ",") != std::string::npos;
  };

  // The latest two, then the page before them.
  const auto page = run(friend_->ask(20, R"({"op":"fetch_history","channel_id":)" + channel_id + R"(,"limit":2})"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->type, "history") << page->body;
  EXPECT_TRUE(holds(*page, ids[1]) && holds(*page, ids[2]) && !holds(*page, ids[0])) << page->body;
  const auto before = run(friend_->ask(21, R"({"op":"fetch_history","channel_id":)" + channel_id +
                                               R"(,"before":)" + std::to_string(ids[1]) + R"(,"limit":2})"));
  ASSERT_TRUE(before);
  EXPECT_TRUE(holds(*before, ids[0]) && !holds(*before, ids[1])) << before->body;

  EXPECT_EQ(run(owner->ask(30, R"({"op":"kick","user_id":")" + friend_->id() + R"("})"))->type, "ok");
  const auto kicked = run(friend_->next_of("kicked"));
  ASSERT_TRUE(kicked);
  EXPECT_EQ(close_of(*friend_), (std::pair<std::uint64_t, std::string>{4, "removed"}));
}

TEST_F(CommunityTest, AFloodIsRateLimitedAndABadFrameEndsOnlyItsConnection) {
  auto owner = joined(owner_code_, "Olive");
  auto friend_ = joined(invite_code_, "Finn");

  // The request bucket holds 80; the 100 go out in one write, far faster
  // than it refills (a write of its own each took over a second on a loaded
  // machine, time enough to refill the bucket).
  std::string flood;
  for (int i = 1; i <= 100; ++i) flood += test::QevClient::frame(i, R"({"op":"voice_leave"})");
  ASSERT_TRUE(run(friend_->send_raw(flood)));
  int limited = 0;
  for (int i = 1; i <= 100; ++i) {
    const auto answer = run(friend_->reply_to(i));
    ASSERT_TRUE(answer);
    if (test::text_at(answer->body, {"ev", "code"}) == "rate_limited") ++limited;
  }
  EXPECT_GT(limited, 0);

  ASSERT_TRUE(run(friend_->send(200, R"({"op":"ping","t":)")));  // cut short
  EXPECT_EQ(close_of(*friend_), (std::pair<std::uint64_t, std::string>{0, "bye"}));
  EXPECT_EQ(run(owner->ask(3, R"({"op":"ping","t":3})"))->type, "pong");  // the others go on
}

}  // namespace
}  // namespace qev::e2e
