// A community served by the real qev-server binary over QUIC on loopback:
// the owner joins with the owner link, a friend joins with the invite link,
// both log in with their proofs, a message from one reaches the other, the
// history pages, a flood is rate limited, a bad frame ends its connection,
// a kick closes the kicked member's connection with its code, and a kicked
// or banned member's requests in the moment before the close are refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "community_fixture.hpp"
#include "db/invites.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "proto/crypto.hpp"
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

class CommunityTest : public CommunityServer {
 protected:
  CommunityTest() : CommunityServer("qev-community") {}

  // A client that logged in with `invite`; its `ready` in `ready`.
  // With `seed`, the client's key is the one made from it, so that the
  // test can sign as the member.
  std::unique_ptr<QevClient> joined(const std::string& invite, std::string name, ServerFrame* ready = nullptr,
                                    const crypto::Block32* seed = nullptr) {
    auto c = seed ? std::make_unique<QevClient>(*seed) : std::make_unique<QevClient>();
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

  // The owner makes a channel; gives its id.
  std::string channel(QevClient& owner, std::uint64_t id, const char* name, const char* kind) {
    const std::string made = R"({"op":"create_channel","name":")" + std::string(name) + R"(","kind":")" + kind + R"("})";
    EXPECT_TRUE(run(owner.send(id, made)));
    const auto upserted = run(owner.next_of("channel_upserted"));
    EXPECT_TRUE(upserted);
    EXPECT_EQ(run(owner.reply_to(id))->type, "ok");
    return std::to_string(test::number_at(upserted ? upserted->body : "", {"ev", "channel", "id"}).value_or(0));
  }

  static std::string post(const std::string& channel, const QevClient& from, const std::string& nonce) {
    return R"({"op":"send_message","channel_id":)" + channel + R"(,"content":"","nonce":")" + nonce +
           R"(","sealed":{"key":{"owner":")" + from.id() + R"(","id":")" + b64(12) + R"("},"nonce":")" + b64(12) +
           R"(","ct":")" + b64(32) + R"(","sig":")" + b64(64) + R"("}})";
  }
  // A voice join with a session key signed by the member's identity key.
  static std::string voice_join(const std::string& channel, const crypto::Block32& seed) {
    crypto::PublicKey session_key{};
    session_key.fill(7);
    const crypto::SigningKey key(seed);
    const auto sig = key.sign(crypto::session_key_message(std::stoull(channel), session_key));
    return R"({"op":"voice_join","channel_id":)" + channel + R"(,"e2ee_pub":")" +
           encoding::base64url_encode(session_key) + R"(","e2ee_sig":")" + encoding::base64url_encode(sig) +
           R"(","self_mute":false,"self_deaf":false})";
  }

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

  // The request bucket holds 80 and takes 20 more a second. The flood goes
  // out in one write (a write of its own each took over a second on a
  // loaded machine), and is large enough that a server answering it in
  // anything under 11 s refuses some: 100 took over a second under Wine
  // with sixteen tests at once.
  constexpr int kFlood = 300;
  std::string flood;
  for (int i = 1; i <= kFlood; ++i) flood += test::QevClient::frame(i, R"({"op":"voice_leave"})");
  ASSERT_TRUE(run(friend_->send_raw(flood)));
  int limited = 0;
  for (int i = 1; i <= kFlood; ++i) {
    const auto answer = run(friend_->reply_to(i));
    ASSERT_TRUE(answer);
    if (test::text_at(answer->body, {"ev", "code"}) == "rate_limited") ++limited;
  }
  EXPECT_GT(limited, 0);

  ASSERT_TRUE(run(friend_->send(kFlood + 1, R"({"op":"ping","t":)")));  // cut short
  EXPECT_EQ(close_of(*friend_), (std::pair<std::uint64_t, std::string>{0, "bye"}));
  EXPECT_EQ(run(owner->ask(3, R"({"op":"ping","t":3})"))->type, "pong");  // the others go on
}

// A member the owner kicks or bans reads `kicked`, and in the moment before
// the connection closes the post and the voice join it sends at once are
// refused; nothing of them is stored or reaches the others, and the
// connection then closes with code 4.
TEST_F(CommunityTest, AKickedOrBannedMembersPostAndVoiceJoinAreRefusedBeforeTheClose) {
  auto owner = joined(owner_code_, "Olive");
  auto bob = joined(invite_code_, "Bob");
  const std::string den = channel(*owner, 2, "den", "text");
  const std::string lounge = channel(*owner, 3, "lounge", "voice");

  struct Removal {
    const char* op;
    std::uint8_t seed;
  };
  std::uint64_t id = 10;
  for (const Removal removal : {Removal{"kick", 3}, Removal{"ban", 4}}) {
    SCOPED_TRACE(removal.op);
    const crypto::Block32 seed{removal.seed};
    auto carol = joined(invite_code_, std::string("Carol-") + removal.op, nullptr, &seed);
    // The same voice join is admitted while she is a member.
    const auto before = run(carol->ask(5, voice_join(lounge, seed)));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->type, "voice_ready") << before->body;

    const auto removed =
        run(owner->ask(++id, std::string(R"({"op":")") + removal.op + R"(","user_id":")" + carol->id() + R"("})"));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->type, "ok") << removed->body;
    ASSERT_TRUE(run(carol->next_of("kicked")));

    // Both at once, in one write, the moment she reads the notice.
    const std::string late = std::string("late-") + removal.op;
    ASSERT_TRUE(run(carol->send_raw(QevClient::frame(2, post(den, *carol, late)) +
                                    QevClient::frame(3, voice_join(lounge, seed)))));
    for (const std::uint64_t asked : {2, 3}) {
      const auto answer = run(carol->reply_to(asked));
      ASSERT_TRUE(answer) << "answered before the close";
      EXPECT_EQ(answer->type, "error") << answer->body;
      EXPECT_EQ(test::text_at(answer->body, {"ev", "code"}), "banned") << answer->body;
      EXPECT_EQ(test::text_at(answer->body, {"ev", "message"}), "You are not a member of this server.");
    }
    const quic::Error closed = run(carol->closed());
    EXPECT_EQ(closed.code, 4u);
    EXPECT_EQ(closed.reason, "removed");

    // bob heard her leave voice and the community, then neither her post
    // nor a presence of hers in voice (her going offline may come or not).
    ASSERT_TRUE(run(bob->next_of("member_removed")));
    const std::uint64_t ping = ++id;
    ASSERT_TRUE(run(bob->send(ping, R"({"op":"ping","t":1})")));
    std::vector<std::string> after;
    const auto pong = run(bob->until([&](const ServerFrame& f) {
      if (f.re != ping && f.type != "member_upserted") after.push_back(f.body);
      return f.re == ping;
    }));
    ASSERT_TRUE(pong);
    EXPECT_EQ(after, std::vector<std::string>{});
  }

  // Nothing she sent was stored.
  const auto page = run(owner->ask(++id, R"({"op":"fetch_history","channel_id":)" + den + R"(,"limit":10})"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->type, "history") << page->body;
  EXPECT_EQ(page->body.find("late-"), std::string::npos) << page->body;
}

}  // namespace
}  // namespace qev::e2e
