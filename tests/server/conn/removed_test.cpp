// A kicked or banned member's sessions stay open a moment to take the
// notice; in that window every request of theirs is refused, and nothing
// it asked for is stored or reaches anyone.
#include "db/messages.hpp"
#include "fixture.hpp"
#include "server/conn/loop.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

constexpr std::string_view kNotAMember = "banned: You are not a member of this server.";

struct Removal {
  const char* name;
  bool ban;
  friend void PrintTo(const Removal& r, std::ostream* os) { *os << r.name; }
};

class ConnRemovedTest : public ConnTest, public ::testing::WithParamInterface<Removal> {
 protected:
  // The answer as the request loop gives it.
  std::string answered(Member& m, const Request& r) {
    Answer a = answer(*m.state, r);
    if (const auto* reply = std::get_if<Reply>(&a)) return outcome(*reply);
    return "handed on";
  }
  // The owner kicks or bans `who`, as the parameter says.
  void remove(Member& owner, Member& who) {
    const Request r = GetParam().ban ? Request(Ban{who.id}) : Request(Kick{who.id});
    ASSERT_EQ(answered(owner, r), "ok");
  }
};

INSTANTIATE_TEST_SUITE_P(KickAndBan, ConnRemovedTest,
                         ::testing::Values(Removal{"kick", false}, Removal{"ban", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(ConnRemovedTest, EveryRequestInTheWindowIsRefusedAndChangesNothing) {
  Member& owner = member(MemberRole::owner);
  Member& carol = member();
  Member& bob = member();
  const auto general = add_channel("general");
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  const SendMessage post{.channel_id = general.id, .content = "", .nonce = "late", .sealed = seal_by(carol.id)};
  ASSERT_EQ(answered(carol, Ping{1}), "pong") << "a member is served until removed";

  remove(owner, carol);
  EXPECT_EQ(carol.session->types(), (std::vector<std::string>{"kicked", "member_removed"}));
  drain();

  const std::vector<std::pair<const char*, Request>> asked{
      {"post", post},
      {"voice join", VoiceJoin{.channel_id = lounge.id, .e2ee_pub = b64(32), .e2ee_sig = b64(64)}},
      {"call key", E2eeKeys{.epoch = 1, .keys = {{.to = 1, .nonce = {1}, .ct = {2}}}}},
      {"ping", Ping{2}},
      {"channel", CreateChannel{.name = "mine"}},
      {"invite", CreateInvite{}},
      {"community link", SetVanity{"den"}},
      {"poker", Poker{}},
  };
  for (const auto& [what, request] : asked) EXPECT_EQ(answered(carol, request), kNotAMember) << what;

  const auto page = db::messages_before(hub().db, general.id, std::nullopt, 10);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->messages.empty()) << "nothing stored";
  EXPECT_EQ(db::channels(hub().db)->size(), 2u) << "no channel made";
  EXPECT_FALSE(hub::voice_channel_of(hub(), carol.session->id).has_value());
  for (Member* m : {&owner, &bob, &carol}) EXPECT_TRUE(m->session->types().empty()) << m->id;

  // The others go on as before.
  EXPECT_EQ(answered(bob, SendMessage{.channel_id = general.id, .content = "", .nonce = "n", .sealed = seal_by(bob.id)}),
            "ok");
}

}  // namespace
}  // namespace qev::conn
