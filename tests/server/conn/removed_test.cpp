// A kicked or banned member's sessions stay open a moment to take the
// notice; in that window every request of theirs is refused, and nothing
// it asked for is stored or reaches anyone.
#include <chrono>
#include <future>
#include <thread>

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

  const auto mine = stored_message(carol, general.id);
  const std::vector<std::pair<const char*, Request>> asked{
      {"post", post},
      {"edit", EditMessage{.message_id = mine.id, .content = "", .sealed = seal_by(carol.id, 48)}},
      {"reaction", React{.message_id = mine.id, .emoji = "\xF0\x9F\x8E\x89", .add = true}},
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
  ASSERT_EQ(page->messages.size(), 1u) << "nothing stored";
  EXPECT_EQ(page->messages[0].edited_at, mine.edited_at) << "nor edited";
  EXPECT_TRUE(page->messages[0].reactions.empty());
  EXPECT_EQ(db::channels(hub().db)->size(), 2u) << "no channel made";
  EXPECT_FALSE(hub::voice_channel_of(hub(), carol.session->id).has_value());
  for (Member* m : {&owner, &bob, &carol}) EXPECT_TRUE(m->session->types().empty()) << m->id;

  // The others go on as before.
  EXPECT_EQ(answered(bob, SendMessage{.channel_id = general.id, .content = "", .nonce = "n", .sealed = seal_by(bob.id)}),
            "ok");
}

// A request already past the check when the removal begins: the removal
// marks her session, then waits for the request's act before it stores or
// tells anyone, so what the request does lands before the others hear of
// the removal, and nothing of it after.
TEST_P(ConnRemovedTest, ARequestInFlightLandsBeforeTheRemovalIsStoredOrTold) {
  Member& owner = member(MemberRole::owner);
  Member& bob = member();
  const auto general = add_channel("general");
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  // A voice join in flight is the hub's test (a join the removal's mark
  // meets) and the end-to-end one's.
  struct Effect {
    const char* name;
    std::function<Request(const records::MessageInfo&, std::uint32_t bob_voice)> request;
    std::vector<std::string> bob_hears;  // before member_removed
  };
  const std::vector<Effect> effects{
      {"post", [&](const records::MessageInfo& m, auto) -> Request {
         return SendMessage{.channel_id = general.id, .content = "", .nonce = "n", .sealed = seal_by(m.author)};
       }, {"message_created"}},
      {"edit", [&](const records::MessageInfo& m, auto) -> Request {
         return EditMessage{.message_id = m.id, .content = "", .sealed = seal_by(m.author, 48)};
       }, {"message_updated"}},
      {"reaction", [](const records::MessageInfo& m, auto) -> Request {
         return React{.message_id = m.id, .emoji = "\xF0\x9F\x8E\x89", .add = true};
       }, {"message_updated"}},
      {"call key", [](const auto&, std::uint32_t to) -> Request {
         return E2eeKeys{.epoch = 1, .keys = {{.to = to, .nonce = {1}, .ct = {2}}}};
       }, {"e2ee_key"}},
  };
  const std::uint32_t bob_voice = value(put_in_voice(*bob.session, lounge.id));
  for (const Effect& e : effects) {
    SCOPED_TRACE(e.name);
    Member& carol = member();
    const auto mine = stored_message(carol, general.id);
    if (std::string_view(e.name) == "call key") put_in_voice(*carol.session, lounge.id);
    drain();

    // Her request has passed the check; the removal starts on a thread of
    // its own and marks her session.
    hub::Standing::Act act = carol.state->standing->act();
    ASSERT_TRUE(act);
    const Request removal = GetParam().ban ? Request(Ban{carol.id}) : Request(Kick{carol.id});
    auto removing = std::async(std::launch::async, [&] { return outcome(handle_request(*owner.state, removal)); });
    for (int i = 0; i < 10'000 && !carol.state->standing->removed(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(carol.state->standing->removed());
    EXPECT_EQ(removing.wait_for(100ms), std::future_status::timeout) << "the removal waits for her request";
    EXPECT_EQ(answered(carol, Ping{1}), kNotAMember) << "a request begun after the mark";

    const std::string done = outcome(handle_request(*carol.state, e.request(mine, bob_voice)));
    act.end();
    ASSERT_EQ(removing.get(), "ok");
    EXPECT_EQ(done, "ok") << "it landed";

    std::vector<std::string> heard = e.bob_hears;
    // Her presence, in voice for the call key, leaves before she does.
    if (heard[0] == "e2ee_key") heard.push_back("voice_removed");
    heard.push_back("member_removed");
    EXPECT_EQ(bob.session->types(), heard);
    EXPECT_FALSE(hub::voice_channel_of(hub(), carol.session->id).has_value());
  }
}

}  // namespace
}  // namespace qev::conn
