/*
 * Sends requests to the dispatcher as logged-in members and compares each reply, which said()
 * flattens to "code: text", "ok" or an event's tag. The role and bot flag are stored before the
 * login, and held roles before the first request that needs them. The cost table stands apart:
 * request_cost() looks at the request alone, so it needs no member.
 */
#include "server/conn/dispatch.hpp"

#include "fixture.hpp"
#include "server/conn/perms.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

class ConnDispatchTest : public ConnTest {};

TEST_F(ConnDispatchTest, BotsAreRefusedTheirListBeforeAnythingElse) {
  Member& bot = member(MemberRole::member, /*bot=*/true);
  Member& human = member();
  // Most of these carry no usable content, so the bot's answer must come ahead of the other
  // checks. SetVanity, for one, gets "not here" from a human owner but the bot refusal here.
  const Request refused[] = {CreateInvite{}, ListInvites{}, SetVanity{}, VoiceJoin{}, FriendRequest{human.id},
                             ReportBug{}, OpenDm{human.id}, Handshake{}, SetVouches{}, GetVouchesForMe{}};
  for (const auto& r : refused) EXPECT_EQ(said(bot, r), "forbidden: Bots can't do that.") << r.index();
  EXPECT_EQ(said(bot, Ping{7}), "pong");
  // Bots may send this one. It is judged by the member's rights, hence the different text.
  EXPECT_EQ(said(bot, CreateChannel{.name = "x"}), "forbidden: You don't have permission to manage channels.");
  EXPECT_EQ(said(human, ListInvites{}), "invites");
}

TEST_F(ConnDispatchTest, RequestsWithoutAPlaceAfterLogin) {
  // An owner, so that no refusal below can be put down to a missing right.
  Member& ann = member(MemberRole::owner);
  struct Case {
    Request request;
    const char* want;
  } cases[] = {
      {Login{}, "bad_request: already logged in"},
      {SetVanity{}, "bad_request: not here"},
      {ReportBug{}, "bad_request: send bug reports instead of logging in"},
      {SubmitPlugin{}, "bad_request: send plugins and skins instead of logging in"},
      {SubmissionPart{}, "bad_request: send plugins and skins instead of logging in"},
      {MySubmissions{}, "bad_request: ask for your own submissions instead of logging in"},
      {Unknown{}, "bad_request: This server is older than your app and can't do that yet."},
      {FriendRemove{ann.id}, "bad_request: This server is older than your app and can't do that yet."},
  };
  for (const auto& c : cases) EXPECT_EQ(said(ann, c.request), c.want) << c.request.index();
}

TEST_F(ConnDispatchTest, PingEchoesItsValue) {
  Member& ann = member();
  // With all 64 bits set, the value would change on a trip through a double or a narrower integer.
  auto reply = ask(ann, Ping{0xFFFF'FFFF'FFFF'FFFF});
  ASSERT_TRUE(reply);
  EXPECT_EQ(qev::get<events::Pong>(reply.value()).t, 0xFFFF'FFFF'FFFF'FFFFu);
}

TEST_F(ConnDispatchTest, RequestCosts) {
  // A batch is charged by its length. Both E2eeKeys rows fit 1 + n/16: 256 keys cost 1 + 16 = 17,
  // and one key costs 1.0625.
  auto keys = [](std::size_t n) { return E2eeKeys{.keys = std::vector<WrappedKey>(n)}; };
  struct Case {
    Request request;
    double cost;
  } cases[] = {
      {Ping{}, 0.5},
      {Typing{}, 0.5},
      {VoiceState{}, 0.5},
      {ChannelReaders{}, 2},
      {FetchHistory{}, 3},
      {GetVouchesForMe{}, 3},
      {CreateChannel{}, 4},
      {SetVanity{}, 4},
      {SetVouches{}, 4},
      {keys(256), 17},
      {keys(1), 1.0625},
      {ShareKeys{.shares = std::vector<sealed::NewShare>(100)}, 3},
      {GetKeys{.keys = std::vector<sealed::KeyRef>(40)}, 3},
      {SendMessage{}, 1},
      {Unknown{}, 1},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(request_cost(c.request), c.cost) << c.request.index();
}

TEST_F(ConnDispatchTest, RightsComeFromTheRowAndTheHeldRoles) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  const auto channels = add_role("channels");
  const auto emoji = add_role("emoji");
  // One bit per role, so ann's two accepted requests below need both roles to count, not just the
  // first or last one held.
  ASSERT_TRUE(db::update_role(hub().db, {.id = channels, .name = "channels", .perms = perm::manage_channels}));
  ASSERT_TRUE(db::update_role(hub().db, {.id = emoji, .name = "emoji", .perms = perm::manage_expressions}));
  give_roles(ann.id, {channels, emoji});
  // Admins hold every bit without a role; a member holds the union of its roles'.
  EXPECT_EQ(said(admin, UpdateServer{.name = "Den"}), "ok");
  EXPECT_EQ(said(ann, CreateChannel{.name = "x"}), "ok");
  // No emoji of that name was added here, so "ok" shows that the right was accepted, not that
  // something was removed.
  EXPECT_EQ(said(ann, RemoveEmoji{"nope"}), "ok");
  EXPECT_EQ(said(ann, UpdateServer{.name = "Den"}),
            "forbidden: You don't have permission to change the server's settings.");
}

}  // namespace
}  // namespace qev::conn
