// What the casino knows of the member who asks, over QUIC against the real
// server: her right to manage the server follows every change of her roles
// from her very next request, on each of her sessions, and a bot is
// refused. The casino's thread reads these from the session, so each change
// must reach every session of hers before it is answered.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "community_fixture.hpp"
#include "proto/crypto.hpp"
#include "support/qev_client.hpp"

namespace qev::e2e {
namespace {

using test::QevClient;
using test::ServerFrame;

constexpr std::string_view kManagersOnly = "tournaments here are set up by people who can manage the server";

class CasinoRightsTest : public CommunityServer {
 protected:
  CasinoRightsTest() : CommunityServer("qev-casino-rights") {}

  // A casino-level session of the member of `seed`, joining with `invite`
  // or logging in as the member she is.
  std::unique_ptr<QevClient> session_of(const crypto::Block32& seed, std::optional<std::string> invite) {
    auto c = std::make_unique<QevClient>(seed);
    const Status greeted = run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto ready = run(c->login({.invite = std::move(invite), .caps = {"groups", "move", "casino_0_13_11"}}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }

  ServerFrame ask(QevClient& c, const std::string& request) {
    const auto answer = run(c.ask(++id_, request));
    EXPECT_TRUE(answer) << request;
    return answer ? *answer : ServerFrame{};
  }

  // "set up" when the casino sets up the member's tournament, else the
  // refusal's text.
  std::string sets_up_a_tournament(QevClient& c) {
    const ServerFrame f = ask(c, R"({"op":"poker","msg":{"op":"tourney_create","rules":{"name":"Cup",)"
                                 R"("variant":"holdem","limit":"no_limit","seats":9,"stack":1500,"buy_in":0,)"
                                 R"("min_players":2,"max_players":90,"start_ms":0,"level_ms":600000,)"
                                 R"("levels":[[10,20]]}}})");
    if (f.type == "poker" && test::text_at(f.body, {"ev", "msg", "op"}) == "tourney") return "set up";
    return test::text_at(f.body, {"ev", "message"}).value_or(f.body);
  }

  std::uint64_t id_ = 100;
};

TEST_F(CasinoRightsTest, TheRightToManageFollowsEachChangeOnEverySessionOfHers) {
  const crypto::Block32 owner_seed{1}, ann_seed{2};
  auto owner = session_of(owner_seed, owner_code_);
  auto ann = session_of(ann_seed, invite_code_);
  auto ann_elsewhere = session_of(ann_seed, std::nullopt);

  ASSERT_TRUE(run(owner->send(++id_, R"({"op":"create_role","name":"hosts","color":0,"perms":32,"hoist":false})")));
  const auto upserted = run(owner->next_of("role_upserted"));
  ASSERT_TRUE(upserted);
  const std::string hosts = std::to_string(test::number_at(upserted->body, {"ev", "role", "id"}).value_or(0));
  const auto roles_of_ann = [&](const std::string& ids) {
    return R"({"op":"set_member_roles","user_id":")" + ann->id() + R"(","roles":[)" + ids + "]}";
  };
  const auto role_of_ann = [&](const std::string& role) {
    return R"({"op":"set_role","user_id":")" + ann->id() + R"(","role":")" + role + R"("})";
  };

  struct Step {
    const char* what;
    std::string change;  // the owner's request; none for the first look
    bool may_manage;
  } steps[] = {
      {"joined without roles", "", false},
      {"given a role that may manage", roles_of_ann(hosts), true},
      {"the role's right taken away", R"({"op":"update_role","role_id":)" + hosts + R"(,"perms":0})", false},
      {"the role's right given back", R"({"op":"update_role","role_id":)" + hosts + R"(,"perms":32})", true},
      {"the role taken", roles_of_ann(""), false},
      {"made an admin", role_of_ann("admin"), true},
      {"made a member again", role_of_ann("member"), false},
      {"given the role again", roles_of_ann(hosts), true},
      {"the role deleted", R"({"op":"delete_role","role_id":)" + hosts + "}", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.change.empty()) {
      ASSERT_EQ(ask(*owner, step.change).type, "ok") << step.change;
    }
    const std::string want = step.may_manage ? "set up" : std::string(kManagersOnly);
    EXPECT_EQ(sets_up_a_tournament(*ann), want);
    EXPECT_EQ(sets_up_a_tournament(*ann_elsewhere), want);
  }
}

TEST_F(CasinoRightsTest, ABotIsRefusedTheCasino) {
  auto owner = session_of(crypto::Block32{1}, owner_code_);
  const ServerFrame invite = ask(*owner, R"({"op":"create_bot_invite"})");
  ASSERT_EQ(invite.type, "invite_created") << invite.body;
  auto bot = session_of(crypto::Block32{3}, test::text_at(invite.body, {"ev", "code"}));
  const ServerFrame refused = ask(*bot, R"({"op":"poker","msg":{"op":"tourneys"}})");
  EXPECT_EQ(test::text_at(refused.body, {"ev", "message"}), "Bots can't do that.") << refused.body;
  EXPECT_EQ(test::text_at(refused.body, {"ev", "code"}), "forbidden");
  EXPECT_EQ(ask(*owner, R"({"op":"poker","msg":{"op":"tourneys"}})").type, "poker");
}

}  // namespace
}  // namespace qev::e2e
