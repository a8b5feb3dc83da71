// A kicked or banned member's sessions stay open a moment to take the
// notice; in that window every request of theirs is refused, and nothing
// it asked for is stored or reaches anyone. A request under way when the
// removal begins lands before the removal is stored or told, however long
// it runs, and the remover's request waits for it on no thread; a remover
// removed meanwhile removes no one; a removal that fails undoes only
// itself.
#include <chrono>
#include <functional>
#include <future>

#include "db/messages.hpp"
#include "fixture.hpp"
#include "server/conn/arms/roles.hpp"
#include "server/conn/loop.hpp"
#include "server/hub/voice.hpp"
#include "support/signal.hpp"
#include "support/time_scale.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using namespace std::chrono_literals;

constexpr std::string_view kNotAMember = "banned: You are not a member of this server.";

struct Removal {
  const char* name;
  bool ban;
  friend void PrintTo(const Removal& r, std::ostream* os) { *os << r.name; }
};

// Runs `last` when it goes: declared after the threads a test starts, it
// lets them end before they are waited for.
struct Finally {
  std::function<void()> last;
  ~Finally() { last(); }
};

// A removal's store and notices run where the test runs the fixture's
// tasks (landed(), run_tasks()).
class ConnRemovalTest : public ConnTest {
 protected:
  static Request removal_of(const Member& who, bool ban) { return ban ? Request(Ban{who.id}) : Request(Kick{who.id}); }
  // A removal begun by `remover` and not landed: the reply to come.
  std::shared_ptr<PendingReply> begin_removal(Member& remover, const Member& who, bool ban) {
    Answer a = answer(*remover.state, removal_of(who, ban));
    if (auto* removal = std::get_if<RemovalUnderWay>(&a)) return removal->reply;
    ADD_FAILURE() << "answered at once";
    auto pending = std::make_shared<PendingReply>();
    pending->give(internal_error(Error("answered at once")));
    return pending;
  }
  static SendMessage post(const Member& author, std::int64_t channel, std::string nonce = "n") {
    return {.channel_id = channel, .content = "", .nonce = std::move(nonce), .sealed = seal_by(author.id)};
  }

  // Whether `who` heard that `removed` was removed.
  static bool told_removed(Member& who, const Member& removed) {
    for (const std::string& body : who.session->bodies()) {
      if (body.find("member_removed") != std::string::npos && body.find(removed.id) != std::string::npos) return true;
    }
    return false;
  }
  // A role of `perms` at `position`.
  records::RoleInfo role_at(const std::string& name, std::int32_t position, Perms perms = 0) {
    auto role = db::create_role(hub().db, name, 0, perms, false);
    EXPECT_TRUE(role);
    role->position = position;
    EXPECT_TRUE(db::update_role(hub().db, *role));
    return *role;
  }

  PoolHere pool_{io_};
};

class ConnRemovedTest : public ConnRemovalTest, public ::testing::WithParamInterface<Removal> {
 protected:
  Request removal_of(const Member& who) { return ConnRemovalTest::removal_of(who, GetParam().ban); }
  // The owner kicks or bans `who`, as the parameter says.
  void remove(Member& owner, Member& who) { ASSERT_EQ(answered(owner, removal_of(who)), "ok"); }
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
// the removal, and nothing of it after. (The act is the test's here; the
// requests answered through the loop's own act follow.)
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

    // Her request has passed the check; the removal marks her session and
    // waits for it.
    hub::Standing::Act act = carol.state->standing->act();
    ASSERT_TRUE(act);
    const auto removing = begin_removal(owner, carol, GetParam().ban);
    ASSERT_TRUE(carol.state->standing->removed());
    run_tasks();
    EXPECT_FALSE(removing->given()) << "the removal waits for her request";
    EXPECT_EQ(answered(carol, Ping{1}), kNotAMember) << "a request begun after the mark";

    const std::string done = outcome(handle_request(*carol.state, e.request(mine, bob_voice)));
    act.end();
    EXPECT_EQ(outcome(landed(*removing)), "ok");
    EXPECT_EQ(done, "ok") << "it landed";

    std::vector<std::string> heard = e.bob_hears;
    // Her presence, in voice for the call key, leaves before she does.
    if (heard[0] == "e2ee_key") heard.push_back("voice_removed");
    heard.push_back("member_removed");
    EXPECT_EQ(bob.session->types(), heard);
    EXPECT_FALSE(hub::voice_channel_of(hub(), carol.session->id).has_value());
  }
}

// Her post, answered as the loop answers it (in the loop's act), is held
// at its store well past kRemovalWait: the remover's request has marked her
// session and is done, holding no thread; the removal is logged once and
// waits on, and lands only after her post, which reaches bob before
// member_removed.
TEST_P(ConnRemovedTest, ARequestHeldPastTheWaitLandsBeforeTheRemoval) {
  Member& owner = member(MemberRole::owner);
  Member& bob = member();
  Member& carol = member();
  const auto general = add_channel("general");
  drain();

  test::Signal held, go_on;
  hub().before_post_stored = [&] {
    held.set();
    go_on.wait(test::patience());
  };
  std::future<std::string> posting;
  std::future<std::shared_ptr<PendingReply>> asking;
  // Whatever the test finds, her post goes on and the removal's work runs
  // before the threads are waited for.
  const Finally finally{[&] {
    go_on.set();
    for (int i = 0; i < 20'000 && asking.valid() && asking.wait_for(1ms) != std::future_status::ready; ++i) {
      run_tasks();
    }
  }};
  posting = std::async(std::launch::async, [&] { return answered(carol, post(carol, general.id)); });
  ASSERT_TRUE(held.wait(test::patience()));

  asking = std::async(std::launch::async, [&] { return begin_removal(owner, carol, GetParam().ban); });
  ASSERT_EQ(asking.wait_for(test::patience()), std::future_status::ready) << "the remover's request waits";
  const std::shared_ptr<PendingReply> removing = asking.get();
  run_tasks();
  EXPECT_FALSE(removing->given());

  LogCapture log("warn");
  clock().advance(hub::kRemovalWait);
  clock().advance(hub::kRemovalWait);
  run_tasks();
  EXPECT_EQ(log.count("qev_server::hub: still waiting for a removed member's request to end user=" + carol.id), 1u);
  EXPECT_FALSE(removing->given()) << "it waits on";
  EXPECT_TRUE(bob.session->types().empty()) << "nobody was told";

  go_on.set();
  ASSERT_EQ(posting.wait_for(test::patience()), std::future_status::ready);
  EXPECT_EQ(posting.get(), "ok") << "her post landed";
  EXPECT_EQ(outcome(landed(*removing)), "ok");
  EXPECT_EQ(bob.session->types(), (std::vector<std::string>{"message_created", "member_removed"}));
  EXPECT_EQ(owner.session->types(), (std::vector<std::string>{"message_created", "member_removed"}))
      << "the remover is told before her reply is given";
  hub().before_post_stored = nullptr;
}

// The admin's removal of carol waits for carol's request; meanwhile the
// owner removes the admin, whose removal holds no act of hers while it
// waits and so lands at once. Once carol's request ends, the admin's store
// runs in a fresh act of the admin's session, which is refused: carol is
// no one's to remove, her marks are taken back and she acts on.
TEST_P(ConnRemovedTest, ARemoverRemovedMeanwhileRemovesNoOne) {
  Member& owner = member(MemberRole::owner);
  Member& admin = member(MemberRole::admin);
  Member& carol = member();
  Member& bob = member();
  const auto general = add_channel("general");
  drain();

  hub::Standing::Act hers = carol.state->standing->act();
  const auto removing = begin_removal(admin, carol, GetParam().ban);
  run_tasks();
  ASSERT_FALSE(removing->given());
  ASSERT_EQ(answered(owner, removal_of(admin)), "ok") << "the admin's removal waited for the admin's";
  hers.end();

  EXPECT_EQ(outcome(landed(*removing)), kNotAMember);
  EXPECT_FALSE(carol.state->standing->removed());
  EXPECT_TRUE(db::user(hub().db, carol.id)) << "nothing stored";
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"member_removed"}) << "the admin's removal only";
  EXPECT_EQ(answered(carol, post(carol, general.id)), "ok");
  EXPECT_EQ(bob.session->types(), std::vector<std::string>{"message_created"});
}

// A ban whose store fails, through the request handlers: alone it leaves
// carol a member who acts and hears the community; after a kick that
// landed, the kick's mark, notice and seal stay, and her post is refused.
TEST_F(ConnRemovalTest, AFailedRemovalUndoesOnlyItself) {
  sql("CREATE TRIGGER no_ban BEFORE UPDATE OF banned ON users WHEN NEW.banned = 1 "
      "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;"
      "CREATE TRIGGER no_banned_row BEFORE INSERT ON users WHEN NEW.banned = 1 "
      "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END;");
  Member& owner = member(MemberRole::owner);
  Member& bob = member();
  const auto general = add_channel("general");
  for (const bool kicked_first : {false, true}) {
    SCOPED_TRACE(kicked_first ? "after a kick" : "alone");
    Member& carol = member();
    drain();
    if (kicked_first) {
      ASSERT_EQ(answered(owner, Kick{carol.id}), "ok");
    }
    {
      LogCapture log("warn");
      const std::string failed = answered(owner, Ban{carol.id});
      EXPECT_TRUE(failed.starts_with("internal: ") && failed.find("the disk is full") != std::string::npos) << failed;
      EXPECT_TRUE(log.contains("remove_user failed: "));
    }
    drain();
    EXPECT_EQ(carol.state->standing->removed(), kicked_first);
    EXPECT_EQ(answered(carol, post(carol, general.id, "late")), kicked_first ? std::string(kNotAMember) : "ok");
    EXPECT_EQ(bob.session->types(), kicked_first ? std::vector<std::string>{} : std::vector<std::string>{"message_created"});
    EXPECT_EQ(answered(bob, post(bob, general.id)), "ok");
    EXPECT_EQ(carol.session->types().size(), kicked_first ? 0u : 2u) << "she hears the community unless told";
  }
}

// What the remover was allowed when she asked is checked again where the
// removal is stored, in its transaction: her request is held while her
// right or her rank changes, and once it ends the removal stores nothing,
// takes back its marks, tells no one, and the remover gets the refusal she
// would get if she asked now. Unchanged, it lands.
TEST_P(ConnRemovedTest, WhatTheRemoverMayDoIsCheckedAgainWhereTheRemovalLands) {
  const bool ban = GetParam().ban;
  Member& owner = member(MemberRole::owner);
  Member& bob = member();
  const std::string no_right =
      std::string("forbidden: You don't have permission to ") + (ban ? "ban" : "kick") + " members.";
  const std::string outranked = "forbidden: You can't remove someone with the same or a higher role.";
  struct Case {
    const char* name;
    bool admin;  // the remover is an admin; else she holds the moderators' role
    std::function<void(Member& remover, Member& carol, records::RoleInfo& mods)> change;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"nothing changed", false, [](Member&, Member&, records::RoleInfo&) {}, "ok"},
      {"the remover demoted", true,
       [&](Member& remover, Member&, records::RoleInfo&) {
         ASSERT_TRUE(db::set_role(hub().db, remover.id, MemberRole::member));
       },
       no_right},
      {"the remover's role lost the right", false,
       [&](Member&, Member&, records::RoleInfo& mods) {
         mods.perms = perm::manage_messages;
         ASSERT_TRUE(db::update_role(hub().db, mods));
       },
       no_right},
      {"the remover's role moved below hers", false,
       [&](Member&, Member&, records::RoleInfo& mods) {
         mods.position = 0;
         ASSERT_TRUE(db::update_role(hub().db, mods));
       },
       outranked},
      {"she was promoted", false,
       [&](Member&, Member& carol, records::RoleInfo&) {
         give_roles(carol.id, {role_at("seniors", 5).id});
       },
       outranked},
      {"she was made an admin", false,
       [&](Member&, Member& carol, records::RoleInfo&) {
         ASSERT_TRUE(db::set_role(hub().db, carol.id, MemberRole::admin));
       },
       outranked},
      {"the remover removed", true,
       [&](Member& remover, Member&, records::RoleInfo&) { ASSERT_EQ(answered(owner, removal_of(remover)), "ok"); },
       std::string(kNotAMember)},
      // As when her session ended before: no mark of her own stops her.
      {"the remover's row removed, her session unmarked", true,
       [&](Member& remover, Member&, records::RoleInfo&) {
         ASSERT_TRUE(db::remove_member(hub().db, remover.id, ban, clock().unix_ms()));
       },
       std::string(kNotAMember)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    records::RoleInfo mods = role_at("mods", 5, perm::kick_members | perm::ban_members);
    const records::RoleInfo crew = role_at("crew", 1);
    Member& remover = member(c.admin ? MemberRole::admin : MemberRole::member);
    if (!c.admin) give_roles(remover.id, {mods.id});
    Member& carol = member();
    give_roles(carol.id, {crew.id});
    drain();

    hub::Standing::Act hers = carol.state->standing->act();
    const auto removing = begin_removal(remover, carol, ban);
    run_tasks();
    ASSERT_FALSE(removing->given());
    c.change(remover, carol, mods);
    hers.end();
    EXPECT_EQ(outcome(landed(*removing)), c.answer);

    const bool landed_here = c.answer == "ok";
    const auto row = db::user(hub().db, carol.id);
    EXPECT_EQ(!row || row->banned, landed_here) << "stored exactly when it landed";
    EXPECT_EQ(carol.state->standing->removed(), landed_here) << "its marks taken back";
    EXPECT_EQ(told_removed(bob, carol), landed_here) << "told exactly when it landed";
    {
      hub::StateLock state(hub().state);
      EXPECT_FALSE(state->removing.contains(carol.id));
    }
    if (!landed_here) {
      EXPECT_EQ(answered(carol, Ping{1}), "pong") << "she acts on";
      EXPECT_FALSE(db::member_role_ids(hub().db, carol.id).empty()) << "her roles stay";
    }
  }
}

// Two moderators at once: a ban and a kick, both asked before either has
// landed (each passed its checks when asked), land in the order they were
// asked, with or without a request of hers under way that both wait for.
// A kick that lands after the ban finds her banned where it is stored and
// changes nothing: both are answered `ok`, the ban alone is told, and she
// stays banned. Whichever lands first, she ends banned.
TEST_F(ConnRemovalTest, ABanAndAKickAskedTogetherLeaveHerBanned) {
  Member& owner = member(MemberRole::owner);
  Member& admin = member(MemberRole::admin);
  Member& bob = member();
  struct Case {
    const char* name;
    bool ban_first;
    bool hers_under_way;
  };
  const Case cases[] = {{"ban then kick", true, false},
                        {"kick then ban", false, false},
                        {"ban then kick, her request under way", true, true},
                        {"kick then ban, her request under way", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Member& carol = member();
    const std::string name = db::user(hub().db, carol.id)->name;
    drain();

    hub::Standing::Act hers;
    if (c.hers_under_way) hers = carol.state->standing->act();
    std::shared_ptr<PendingReply> banning, kicking;
    if (c.ban_first) banning = begin_removal(owner, carol, true);
    kicking = begin_removal(admin, carol, false);
    if (!c.ban_first) banning = begin_removal(owner, carol, true);
    hers.end();
    EXPECT_EQ(outcome(landed(*banning)), "ok");
    EXPECT_EQ(outcome(landed(*kicking)), "ok");

    const auto row = db::user(hub().db, carol.id);
    ASSERT_TRUE(row) << "the kick lifted the ban";
    EXPECT_TRUE(row->banned);
    EXPECT_TRUE(carol.state->standing->removed());
    {
      hub::StateLock state(hub().state);
      EXPECT_FALSE(state->removing.contains(carol.id));
    }
    const auto bobs = bob.session->types();
    if (c.ban_first) {
      EXPECT_EQ(row->name, name) << "the row the ban left";
      EXPECT_EQ(bobs, std::vector<std::string>{"member_removed"}) << "the kick told no one";
      const auto hers_heard = carol.session->bodies();
      ASSERT_FALSE(hers_heard.empty());
      EXPECT_NE(hers_heard[0].find(kBanNotice), std::string::npos) << hers_heard[0];
    } else {
      EXPECT_FALSE(bobs.empty());
    }
  }
}

// The remover's `ok` is given only once every session has been told:
// when it is handed over, the others have member_removed queued and the
// removed member her notice.
TEST_F(ConnRemovalTest, TheRemoverIsAnsweredOnceEveryoneIsTold) {
  for (const bool ban : {false, true}) {
    SCOPED_TRACE(ban ? "ban" : "kick");
    Member& owner = member(MemberRole::owner);
    Member& bob = member();
    Member& carol = member();
    drain();
    const auto removing = begin_removal(owner, carol, ban);
    std::vector<std::string> bob_then, carol_then;
    bool answered = false;
    removing->when_given([&](const Reply&) {
      answered = true;
      bob_then = bob.session->types();
      carol_then = carol.session->types();
    });
    EXPECT_EQ(outcome(landed(*removing)), "ok");
    ASSERT_TRUE(answered);
    EXPECT_EQ(bob_then, std::vector<std::string>{"member_removed"});
    EXPECT_EQ(carol_then, (std::vector<std::string>{"kicked", "member_removed"}));
  }
}

}  // namespace
}  // namespace qev::conn
