/*
 * Exercises the casino's chat: how a typed text is cleaned, how lines are paced, kept, broadcast
 * and taken down, and how emotes reach the people at a table. The fixture tests send whole
 * requests through ask() as a given member, then read the reply, the messages caught in
 * sender.sent, the casino's own state and the stored "casino_chat" value. Time moves only when a
 * test moves the clock, so the pace rules depend on the advances between requests. The plain TEST
 * cases call the cleaning and limiting functions directly.
 */
#include "casino/ops/chat.hpp"

#include "casino/tables.hpp"
#include "staff_fixture.hpp"

namespace qev::casino::testing {
namespace {

namespace ts = requests::to_server;
using records::TableGame;
using requests::ToServer;

class ChatTest : public StaffFixture {
 protected:
  Reply post(const std::string& uid, std::string text) { return ask(uid, ToServer(ts::CasinoChat{std::move(text)})); }
  std::vector<std::uint64_t> kept_ids() {
    std::vector<std::uint64_t> out;
    for (const auto& line : casino.state.chat.lines) out.push_back(line.id);
    return out;
  }
  // A blackjack table 1 with Dan seated and Eve watching.
  void table() {
    auto [it, _] = casino.state.tables->bj_rooms.try_emplace(1, 1, "Vingt-et-un", 10, 1'000, 0, random);
    // Seat 3 comes back later as the seat in the emote message. On failure the ASSERT leaves only
    // this helper, not the test that called it.
    ASSERT_TRUE(it->second.sit(kDan, "Dan", poker::tables::SeatLook{}, 3, 0).ok());
    it->second.watch(kEve, 0);
  }
  Reply emote(const std::string& uid, std::string text, std::uint64_t table = 1,
              TableGame game = TableGame::blackjack) {
    return ask(uid, ToServer(ts::GameEmote{game, table, std::move(text)}));
  }
  std::vector<std::string> emote_receivers() {
    std::vector<std::string> out;
    for (const auto& s : sender.sent) {
      if (get_if<poker::msg::GameEmote>(&s.msg)) out.push_back(s.uid);
    }
    return out;
  }
};

TEST(ChatText, LinesAreWordsJoinedByOneSpace) {
  // The cut to 300 characters comes after the joining: 299 x's, a space and y make 301, and
  // dropping the y leaves the space. In the last case 150 + 1 + 149 is 300 characters but 301
  // bytes, since é takes two in UTF-8.
  struct Case {
    std::string text, cleaned;
  } cases[] = {
      {" \t\r\n \u3000", ""},
      {"\n  hello \t\n world  ", "hello world"},
      {"a\u0085b\u009fc\u0007d", "a b c d"},  // controls split words too
      {"a\u00a0b", "a b"},                    // a no-break space is white space
      {"\u200bx", "\u200bx"},                 // a zero-width space is neither
      {std::string(299, 'x') + " y", std::string(299, 'x') + " "},  // the cut may leave a space
      {std::string(150, 'a') + "\u00e9" + std::string(200, 'b'),       // 300 characters, not bytes
       std::string(150, 'a') + "\u00e9" + std::string(149, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(chat::clean(c.text), c.cleaned);
  }
}

TEST_F(ChatTest, RequestsAndTheirRefusals) {
  struct Case {
    const char* what;
    ToServer req;
    std::uint8_t level;
    std::string said;
  } cases[] = {
      {"an older app", ts::CasinoChat{"hi"}, 12, "the casino's chat needs a newer Qev"},
      {"an older app's log", ts::CasinoChatLog{}, 12, "the casino's chat needs a newer Qev"},
      {"nothing but blanks", ts::CasinoChat{" \n\t "}, 13, "say something first"},
      {"a line", ts::CasinoChat{"hello"}, 13, "ok"},
      {"too soon after it", ts::CasinoChat{"again"}, 13, "slow down a little: a few seconds between lines"},
      {"the log", ts::CasinoChatLog{}, 13, "casino_chat"},
      {"a line that is not kept", ts::CasinoChatDelete{99}, 13, "that line's gone already"},
      {"one's own line", ts::CasinoChatDelete{1}, 13, "ok"},
      {"the same line again", ts::CasinoChatDelete{1}, 13, "that line's gone already"},
      {"an emote from an older app", ts::GameEmote{TableGame::blackjack, 1, "wave"}, 11,
       "emotes at the casino's tables need a newer Qev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(said(ask(casino, kBob, c.req, false, c.level)), c.said);
  }
}

TEST_F(ChatTest, ALineGoesToEveryNewerClientAndIsKept) {
  member(kBob, "Bob with a name longer than forty characters, truly");
  ASSERT_EQ(said(post(kBob, "  hello\nthere ")), "ok");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].uid, "");
  EXPECT_EQ(sender.sent[0].least, 13u);
  const stored::ChatLine line{1, kBob, "Bob with a name longer than forty charac", "hello there", kNow};
  EXPECT_EQ(sender.sent[0].msg, poker::PokerMsg(poker::msg::CasinoChat{{line}, false}));
  EXPECT_EQ(meta("casino_chat"), json::to_json(std::vector{line}));
}

TEST_F(ChatTest, APaceOfLines) {
  // Eight lines 600 ms apart pass; a ninth within 10 s of the first does not,
  // nor does any line 599 ms after the one before.
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(said(post(kBob, "line")), "ok");
    clock.advance(std::chrono::milliseconds(600));
  }
  // The eight lines fell at 0 to 4,200 ms and the clock now stands at 4,800. The ninth is far
  // enough from the eighth, so this refusal comes from the count of eight within 10 s.
  EXPECT_EQ(refusal_of(post(kBob, "ninth")), "slow down a little: a few seconds between lines");
  EXPECT_EQ(casino.state.chat.last_id, 8u);  // a refused line takes no id
  clock.set_unix_ms(kNow + 10'000);  // the first line is 10 s old now
  EXPECT_EQ(said(post(kBob, "ninth")), "ok");
  clock.set_unix_ms(wall_ms() + 599);
  EXPECT_EQ(refusal_of(post(kBob, "tenth")), "slow down a little: a few seconds between lines");
  // At 10,600 ms the ninth line is 600 ms old and the second, sent at 600 ms, is just 10 s old, so
  // both rules let the tenth through.
  clock.set_unix_ms(wall_ms() + 1);
  EXPECT_EQ(said(post(kBob, "tenth")), "ok");
  // Another member keeps a pace of their own.
  EXPECT_EQ(said(post(kCat, "me too")), "ok");
  EXPECT_EQ(kept_ids(), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(ChatTest, TheChatKeeps150LinesAndReadsThemBackAfterARestart) {
  for (int i = 0; i < 151; ++i) {
    // Two members take turns, so each speaks every 2.6 s and has at most four lines in any 10 s,
    // below the limit of eight.
    ASSERT_EQ(said(post(i % 2 ? kBob : kCat, "line " + std::to_string(i))), "ok");
    clock.advance(std::chrono::milliseconds(1'300));
  }
  const Reply log = ask(kDan, ToServer(ts::CasinoChatLog{}));
  const auto* all = message<poker::msg::CasinoChat>(log);
  ASSERT_NE(all, nullptr);
  EXPECT_TRUE(all->all);
  ASSERT_EQ(all->lines.size(), 150u);
  EXPECT_EQ(all->lines.front().text, "line 1");
  EXPECT_EQ(all->lines.back().id, 151u);
  // A casino started afresh reads them back and goes on from the last id.
  Casino again{Env{db, clock, random, sender, staff}};
  ASSERT_EQ(said(ask(again, kDan, ToServer(ts::CasinoChat{"after"}))), "ok");
  EXPECT_EQ(again.state.chat.lines.size(), 150u);
  EXPECT_EQ(again.state.chat.lines.back().id, 152u);
  EXPECT_EQ(again.state.chat.lines.front().text, "line 2");
}

TEST_F(ChatTest, UnreadableLinesStartTheChatEmptyAndAFailedReadIsTriedAgain) {
  // An entry without the other fields makes the whole list unreadable, and the log then answers
  // with no lines instead of a refusal.
  set_meta("casino_chat", "[{\"id\":1}]");
  EXPECT_EQ(message<poker::msg::CasinoChat>(ask(kBob, ToServer(ts::CasinoChatLog{})))->lines.size(), 0u);
  Casino again{Env{db, clock, random, sender, staff}};
  set_meta("casino_chat", json::to_json(std::vector{stored::ChatLine{7, kBob, "Bob", "kept", 1}}));
  FaultInjector faults(db);
  faults.fail_at(1);
  const Reply failed = ask(again, kBob, ToServer(ts::CasinoChat{"hello"}));
  faults.off();
  ASSERT_NE(std::get_if<Refusal>(&failed), nullptr);
  EXPECT_EQ(std::get<Refusal>(failed).code, events::ErrorCode::internal);
  // Nothing was written over the kept lines; the next request reads them.
  ASSERT_EQ(said(ask(again, kBob, ToServer(ts::CasinoChat{"hello"}))), "ok");
  // The second try came at the same moment as the failed one, so a failed try does not count
  // towards the pace. Id 8 follows the stored 7.
  EXPECT_EQ(again.state.chat.lines.size(), 2u);
  EXPECT_EQ(again.state.chat.lines.back().id, 8u);
}

TEST_F(ChatTest, TheAuthorOrStaffTakeALineDown) {
  set_meta("poker_roles", "{\"" + kCat + "\":\"ambassador\"}");
  ASSERT_EQ(said(post(kTia, "one")), "ok");
  clock.advance(std::chrono::milliseconds(1'000));
  ASSERT_EQ(said(post(kTia, "two")), "ok");
  clock.advance(std::chrono::milliseconds(1'000));
  ASSERT_EQ(said(post(kTia, "three")), "ok");
  sender.sent.clear();
  // A member who is neither staff nor the author is refused.
  EXPECT_EQ(refusal_of(ask(kDan, ToServer(ts::CasinoChatDelete{1}))), "only staff can take down someone else's line");
  // The community's managers and owner, and casino staff, may.
  EXPECT_EQ(said(ask(kDan, ToServer(ts::CasinoChatDelete{1}), true)), "ok");
  EXPECT_EQ(said(ask(kAnn, ToServer(ts::CasinoChatDelete{2}))), "ok");
  EXPECT_EQ(kept_ids(), (std::vector<std::uint64_t>{3}));
  // An Ambassador, on the home server (which reads the kept lines back).
  EXPECT_EQ(said(ask(home_casino, kCat, ToServer(ts::CasinoChatDelete{3}))), "ok");
  EXPECT_TRUE(home_casino.state.chat.lines.empty());
  EXPECT_EQ(meta("casino_chat"), "[]");
  ASSERT_EQ(sender.sent.size(), 3u);
  EXPECT_EQ(sender.sent[0].least, 13u);
  EXPECT_EQ(sender.sent[0].msg, poker::PokerMsg(poker::msg::CasinoChatGone{1}));
}

TEST_F(ChatTest, EmotesGoToTheTablesPeople) {
  table();
  // Anything of 1 to 16 characters is an emote.
  EXPECT_EQ(said(emote(kDan, "sixteen chars ok")), "ok");
  EXPECT_EQ(emote_receivers(), (std::vector<std::string>{kDan, kEve}));
  ASSERT_EQ(sender.sent.size(), 2u);
  EXPECT_EQ(sender.sent[0].msg,
            poker::PokerMsg(poker::msg::GameEmote{TableGame::blackjack, 1, 3, "sixteen chars ok"}));
  sender.sent.clear();
  // Dan has just sent an emote and the clock stands still, yet his bad ones are refused in words
  // rather than dropped with "ok". The checks therefore come before the pace limit.
  struct Case {
    const char* what;
    std::string uid, emote;
    std::uint64_t table;
    TableGame game;
    std::string refusal;
  } cases[] = {
      {"seventeen characters", kDan, "seventeen chars!!", 1, TableGame::blackjack, "that isn't an emote"},
      {"nothing", kDan, "", 1, TableGame::blackjack, "that isn't an emote"},
      {"no such table", kDan, "hi", 2, TableGame::blackjack, "that table has closed"},
      {"another game's table", kDan, "hi", 1, TableGame::craps, "that table has closed"},
      {"a watcher", kEve, "hi", 1, TableGame::blackjack, "sit down to send those"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refusal_of(emote(c.uid, c.emote, c.table, c.game)), c.refusal);
  }
  EXPECT_TRUE(sender.sent.empty());
}

TEST_F(ChatTest, OneEmoteEvery900MillisecondsAtAnyTable) {
  table();
  ASSERT_EQ(said(emote(kDan, "wave")), "ok");
  clock.advance_monotonic(std::chrono::milliseconds(500));
  EXPECT_EQ(said(emote(kDan, "wave")), "ok");  // dropped without a word
  EXPECT_EQ(emote_receivers().size(), 2u);
  clock.advance_monotonic(std::chrono::milliseconds(400));
  // This passes 900 ms after the first emote, although only 400 ms after the dropped one: a
  // dropped emote does not restart the wait.
  EXPECT_EQ(said(emote(kDan, "wave")), "ok");
  EXPECT_EQ(emote_receivers().size(), 4u);
  // An emote at a poker table counts against the same limit.
  clock.advance_monotonic(std::chrono::milliseconds(1'000));
  // Asking whether an emote is allowed also records it, in the same map the blackjack emotes use,
  // so the next one 300 ms later is dropped.
  ASSERT_TRUE(chat::emote_allowed(casino.state.emote_times, kDan, service_ms()));
  clock.advance_monotonic(std::chrono::milliseconds(300));
  EXPECT_EQ(said(emote(kDan, "wave")), "ok");
  EXPECT_EQ(emote_receivers().size(), 4u);
}

TEST(EmoteLimit, PrunesStaleMembersOnceMoreThan4096AreKept) {
  LastTimes times;
  for (int i = 0; i < 4'097; ++i) ASSERT_TRUE(chat::emote_allowed(times, "m" + std::to_string(i), 0));
  EXPECT_EQ(times.size(), 4'097u);
  // A time later than now counts as 0 ms before it.
  EXPECT_FALSE(chat::emote_allowed(times, "m1", 0));
  EXPECT_TRUE(chat::emote_allowed(times, "late", 900));
  // At 900 ms the entries made at 0 are stale, and with more than 4,096 kept the call drops them,
  // leaving "late" alone.
  EXPECT_EQ(times.size(), 1u);
  times.clear();
  ASSERT_TRUE(chat::emote_allowed(times, "x", 5'000));
  // Here now is 1,000 ms before the kept time. The age is taken as 0, so the emote is refused as
  // too soon.
  EXPECT_FALSE(chat::emote_allowed(times, "x", 4'000));
}

}  // namespace
}  // namespace qev::casino::testing
