/*
 * Exercises the control room, where the game's owner and the guests let in see figures, search
 * players, adjust chips and make announcements, and where the owner decides who may enter.
 * Requests go to home_casino through cms(), and res<T>() unpacks the typed answer. The tests then
 * compare the traces an action leaves: the stored record, the staff log kept in meta and the
 * messages caught by sender. The access list, roles and log are JSON values that tests write
 * directly with set_meta. One test loops over database failures, and one checks the clamping
 * arithmetic without a casino.
 */
#include "casino/ops/cms.hpp"

#include <limits>

#include "casino/books.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/pools.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ops/staff_ops.hpp"
#include "casino/tables.hpp"
#include "db/poker.hpp"
#include "poker/progress/levels.hpp"
#include "poker/tourney/rules.hpp"
#include "proto/requests/poker/cms.hpp"
#include "staff_fixture.hpp"

namespace qev::casino::testing {
namespace {

namespace ts = requests::to_server;
namespace creq = requests::cms_req;
namespace cres = poker::cms_res;
using requests::ToServer;

class CmsTest : public StaffFixture {
 protected:
  // Requests of the control room on the home server, where Ann, the
  // community's owner, is the Owner of the Game.
  Reply cms(const std::string& uid, requests::CmsReq req) {
    return ask(home_casino, uid, ToServer(ts::Cms{std::move(req)}));
  }
  // Null for a refusal, for another message and for a control room answer of another kind. The
  // pointer is into the reply, so the reply must outlive it.
  template <class T>
  static const T* res(const Reply& r) {
    const auto* m = message<poker::msg::Cms>(r);
    return m ? get_if<T>(&m->res) : nullptr;
  }
  std::vector<std::string> logged() {
    auto text = meta(std::string(staff_ops::kStaffLogKey));
    std::vector<std::string> out;
    if (!text) return out;
    const auto log = stored::read_staff_log(*text);
    // An unreadable log becomes a visible entry, so a test that expects an empty or exact log
    // fails instead of taking it for no log.
    if (!log) return {"(unreadable)"};
    for (const auto& e : *log) out.push_back(e.by + ": " + e.what);
    return out;
  }
  void record(const std::string& uid, std::uint64_t chips, std::uint64_t held, std::uint64_t xp = 0,
              std::map<std::string, stored::CasinoStats> casino = {}) {
    stored::Record r = db::fresh_poker_record();
    r.chips = chips;
    r.xp = xp;
    r.casino = std::move(casino);
    // Chips held at tables are passed beside the record, not in it, and here they are just a
    // number, with no live table behind them.
    store(uid, r, held);
  }
  std::vector<std::string> names(const Reply& r) {
    std::vector<std::string> out;
    if (const auto* p = res<cres::Players>(r)) {
      for (const auto& row : p->rows) out.push_back(row.name);
    }
    return out;
  }
};

TEST_F(CmsTest, RequestsAndTheirRefusals) {
  // A JSON list of member ids. Eve is the guest; Ann is not on it and still gets in.
  set_meta("cms_access", "[\"" + kEve + "\"]");
  struct Case {
    const char* what;
    std::string uid;
    requests::CmsReq req;
    std::string said;
  } cases[] = {
      {"a member who was not let in", kDan, creq::Overview{}, std::string(control_room::kShutOut)},
      {"a guest sees the figures", kEve, creq::Overview{}, "cms"},
      {"a guest searches", kEve, creq::Players{""}, "cms"},
      {"a guest asks who may enter", kEve, creq::Access{}, "cms"},
      {"adjusting a stranger", kEve, creq::Adjust{"nobody", 5, ""}, "there's nobody by that id here"},
      {"adjusting one's own chips", kEve, creq::Adjust{kEve, 5, ""}, std::string(kOwnChips)},
      {"adjusting by nothing", kEve, creq::Adjust{kTia, 0, "x"}, "give or take some chips"},
      {"announcing blanks", kEve, creq::Announce{" \t\n "}, "say something"},
      {"a guest lets someone in", kEve, creq::SetAccess{kTia, true}, "only the Owner of the Game lets people into the control room"},
      {"letting a stranger in", kAnn, creq::SetAccess{"nobody", true}, "there's nobody by that id here"},
      {"the owner, with an empty list", kAnn, creq::Access{}, "cms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(said(cms(c.uid, c.req)), c.said);
  }
  // Neither the refusals nor the reads may leave a log entry or a message, and Eve's balance must
  // not show the 5 chips she asked for.
  EXPECT_TRUE(logged().empty());
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_EQ(chips_of(kEve), 100'000);
}

TEST_F(CmsTest, AnAdjustmentChangesWhatIsThereAndSaysSo) {
  set_meta("cms_access", "[\"" + kEve + "\"]");
  record(kTia, 200, 0);
  // Taking 500 from 200 takes 200, and says so.
  const Reply took = cms(kEve, creq::Adjust{kTia, -500, "  "});
  // The blank note counts as none, so the text has no quoted part.
  ASSERT_TRUE(res<cres::Done>(took)) << said(took);
  EXPECT_EQ(res<cres::Done>(took)->what, "took 200 chips from Tia (control room) · 200 → 0");
  EXPECT_EQ(chips_of(kTia), 0);
  ASSERT_EQ(sender.of<poker::msg::Record>(kTia).size(), 1u);
  EXPECT_EQ(sender.of<poker::msg::Record>(kTia)[0].me.chips, 0u);
  EXPECT_EQ(sender.of<poker::msg::Record>(kTia)[0].gains, std::nullopt);
  // A member with a users row and no record starts from the fresh 100,000;
  // the note is trimmed and cut to 140 characters.
  const Reply gave = cms(kAnn, creq::Adjust{kDan, 5'000, "  make-good" + std::string(140, '!') + "  "});
  ASSERT_TRUE(res<cres::Done>(gave)) << said(gave);
  // "make-good" is 9 characters, so 131 of the 140 marks survive. The outer spaces go first;
  // otherwise they would use up part of the 140.
  const std::string note = "make-good" + std::string(131, '!');
  EXPECT_EQ(res<cres::Done>(gave)->what, "gave 5,000 chips to Dan (control room) (“" + note + "”) · 100,000 → 105,000");
  EXPECT_EQ(chips_of(kDan), 105'000);
  // The log reads newest first and repeats the text of the reply.
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          "Ann: gave 5,000 chips to Dan (control room) (“" + note + "”) · 100,000 → 105,000",
                          "Eve: took 200 chips from Tia (control room) · 200 → 0"}));
}

TEST_F(CmsTest, AnAdjustmentThatCannotBeStoredIsRefusedWithNothingChanged) {
  record(kTia, 1'000, 0);
  FaultInjector faults(db);
  std::int64_t chips = 1'000;
  // Fails the request at point 1, then 2 and so on, until a run ends with no fault fired, which
  // means the request has fewer points than that.
  for (std::uint64_t at = 1; another_point(at); ++at) {
    SCOPED_TRACE(at);
    sender.sent.clear();
    faults.fail_at(at);
    const Reply r = cms(kAnn, creq::Adjust{kTia, 10, ""});
    faults.off();
    // A fault may strike without stopping the adjustment, so either outcome is accepted. What must
    // hold is that balance, log entry and message go together: all three or none.
    const bool landed = res<cres::Done>(r) != nullptr;
    if (landed) chips += 10;
    EXPECT_EQ(chips_of(kTia), chips);
    EXPECT_EQ(logged().size(), static_cast<std::size_t>(chips - 1'000) / 10);
    EXPECT_EQ(sender.of<poker::msg::Record>(kTia).size(), landed ? 1u : 0u);
    if (!faults.fired()) {
      EXPECT_TRUE(landed) << said(r);
      break;
    }
    ASSERT_LT(at, 300u);
  }
}

TEST(CmsArithmetic, AdjustmentsStopAtTheEnds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The lowest int64 has no positive counterpart in its type, so plain negation would overflow.
  // Taking its size, 2^63, from kMax must leave 2^63 - 1.
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::uint64_t balance;
    std::int64_t delta;
    std::uint64_t after;
  } cases[] = {
      {200, -500, 0},
      {200, 500, 700},
      {kMax - 1, 5, kMax},
      {kMax, kMin, kMax - (std::uint64_t{1} << 63)},
      {5, kMin, 0},
      {0, std::numeric_limits<std::int64_t>::max(), (std::uint64_t{1} << 63) - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    EXPECT_EQ(control_room::adjusted(c.balance, c.delta), c.after);
  }
  // The amount comes from the balances before and after, not from the request: here they are
  // equal, so a gift at the ceiling reads as 0.
  EXPECT_EQ(control_room::adjustment_text(true, kMax, kMax, "Someone", ""),
            "gave 0 chips to Someone (control room) · 18,446,744,073,709,551,615 → 18,446,744,073,709,551,615");
}

TEST_F(CmsTest, TheSearchLowercasesBothSidesAndPutsTheRichestFirst) {
  member(kBob, "Rook");
  member(kCat, "Rookery");
  member(kDan, "BROOK");
  member(kEve, "Élodie");
  member(kFay, "Fay");
  record(kBob, 100, 50);     // 150
  record(kCat, 1'000, 0);    // 1,000
  record(kDan, 500, 500);    // 1,000: stored after Cat, so after Cat
  record(kEve, 10, 0);
  record(kFay, 99, 0);
  set_meta("poker_roles", "{\"" + kCat + "\":\"ambassador\"}");
  // The blanks around the query are dropped before matching, and the match may fall inside a name,
  // as in BROOK.
  const Reply rooks = cms(kAnn, creq::Players{"  ROOK \t"});
  EXPECT_EQ(names(rooks), (std::vector<std::string>{"Rookery", "BROOK", "Rook"}));
  const auto& rows = res<cres::Players>(rooks)->rows;
  EXPECT_EQ(rows[0].role, records::GmRole::ambassador);
  EXPECT_EQ(rows[1].at_tables, 500u);  // the stored held chips
  EXPECT_EQ(rows[2].role, std::nullopt);
  // Full Unicode lowercasing on both sides; never by id.
  EXPECT_EQ(names(cms(kAnn, creq::Players{"ÉLO"})), (std::vector<std::string>{"Élodie"}));
  EXPECT_EQ(names(cms(kAnn, creq::Players{"élo"})), (std::vector<std::string>{"Élodie"}));
  EXPECT_TRUE(names(cms(kAnn, creq::Players{kBob.substr(0, 10)})).empty());
  EXPECT_EQ(res<cres::Players>(cms(kAnn, creq::Players{"nobody like that"}))->rows.size(), 0u);
  // With no query every player comes back, richest first, at most 300.
  for (int i = 0; i < 300; ++i) record("P" + std::to_string(1'000 + i) + std::string(38, 'p'), 1, 0);
  const Reply all = cms(kAnn, creq::Players{""});
  ASSERT_EQ(res<cres::Players>(all)->rows.size(), 300u);
  EXPECT_EQ(res<cres::Players>(all)->rows[0].name, "Rookery");
  EXPECT_EQ(res<cres::Players>(all)->rows[0].chips, 1'000u);
  // The five named players and 295 of the 300 one-chip records fill the list. Those records were
  // given no name, so they show as "Someone".
  EXPECT_EQ(res<cres::Players>(all)->rows.back().name, "Someone");
}

TEST_F(CmsTest, AnAnnouncementReachesNewerClientsAndTheLog) {
  const std::string words(300, 'w');
  const Reply r = cms(kAnn, creq::Announce{"  " + words + "  "});
  ASSERT_TRUE(res<cres::Done>(r)) << said(r);
  EXPECT_EQ(res<cres::Done>(r)->what, "Said to everyone in the casino");
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0].uid, "");
  EXPECT_EQ(sender.sent[0].least, 13u);
  // Trimmed first, then cut to 280, so no leading blank takes up room; the log repeats the cut
  // text.
  EXPECT_EQ(sender.sent[0].msg, poker::PokerMsg(poker::msg::Announcement{"Ann", std::string(280, 'w')}));
  EXPECT_EQ(logged(), (std::vector<std::string>{"Ann: announced: “" + std::string(280, 'w') + "”"}));
}

TEST_F(CmsTest, TheOwnerLetsPeopleInAndTakesThemOut) {
  const auto people = [](const Reply& r) {
    std::vector<std::string> out;
    if (const auto* a = res<cres::Access>(r)) {
      for (const auto& [uid, name] : a->people) out.push_back(name);
    }
    return out;
  };
  EXPECT_EQ(people(cms(kAnn, creq::SetAccess{kEve, true})), (std::vector<std::string>{"Eve"}));
  EXPECT_EQ(people(cms(kAnn, creq::SetAccess{kTia, true})), (std::vector<std::string>{"Eve", "Tia"}));
  // Twice in: once on the list, moved to its end.
  EXPECT_EQ(people(cms(kAnn, creq::SetAccess{kEve, true})), (std::vector<std::string>{"Tia", "Eve"}));
  EXPECT_EQ(meta("cms_access"), "[\"" + kTia + "\",\"" + kEve + "\"]");
  // A guest uses every op but set_access.
  EXPECT_EQ(said(cms(kEve, creq::Overview{})), "cms");
  const Reply as_guest = cms(kEve, creq::Access{});
  ASSERT_TRUE(res<cres::Access>(as_guest));
  EXPECT_FALSE(res<cres::Access>(as_guest)->owner);
  // Out removes every copy; out again still rewrites and logs.
  set_meta("cms_access", "[\"" + kEve + "\",\"" + kTia + "\",\"" + kEve + "\"]");
  EXPECT_EQ(people(cms(kAnn, creq::SetAccess{kEve, false})), (std::vector<std::string>{"Tia"}));
  EXPECT_EQ(people(cms(kAnn, creq::SetAccess{kEve, false})), (std::vector<std::string>{"Tia"}));
  EXPECT_EQ(said(cms(kEve, creq::Overview{})), std::string(control_room::kShutOut));
  // Five entries for five requests, newest first, including the one that changed nothing. Writing
  // the list with set_meta logs nothing.
  EXPECT_EQ(logged(), (std::vector<std::string>{"Ann: took Eve out of the control room",
                                                "Ann: took Eve out of the control room",
                                                "Ann: let Eve into the control room",
                                                "Ann: let Tia into the control room",
                                                "Ann: let Eve into the control room"}));
  // The Owner of the Game is never shut out, whatever the list holds.
  set_meta("cms_access", "not a list");
  // Ann's right does not rest on the list, so an unreadable one cannot lock out the person who
  // lets others in.
  EXPECT_EQ(said(cms(kAnn, creq::Overview{})), "cms");
}

TEST_F(CmsTest, TheOverviewAddsUpEveryRecord) {
  namespace lv = poker::levels;
  // The sixth day after 1970-01-01: the week's rake counts days 0 to 5.
  clock.set_unix_ms(5 * kDayMs + 1);
  {
    ledger::Txn txn(db, home_casino.held_of(), &home_casino.state.meta);
    // One take a day, from 100 to 105: 6 x 100 + 15 = 615, which is both the week's rake and the
    // Friday pool below.
    for (std::uint64_t day = 0; day <= 5; ++day) ledger::add_house_take(txn, 100 + day, day * kDayMs);
    ledger::set_jackpot(txn, 12'345'678);
    ASSERT_TRUE(txn.commit().ok());
  }
  // Each entry starts with rounds, wagered and paid, added up over the games: 3 + 1 = 4, 300 + 100
  // = 400 and 150 + 200 = 350.
  record(kBob, 1'000, 500, 0, {{"slots", {3, 300, 150, 0, 0}}, {"dice", {1, 100, 200, 100, 200}}});
  record(kCat, 2'000, 0, lv::total_for(25));
  // Already the largest uint64, so adding the others' chips or the 7 held must stop at the top
  // rather than wrap round to a small sum.
  record(kDan, std::numeric_limits<std::uint64_t>::max(), 7, lv::total_for(100));
  set_meta("poker_roles", "{\"" + kBob + "\":\"game_master\"}");
  std::vector<stored::StaffLog> log;
  for (int i = 0; i < 20; ++i) log.push_back({1, "Ann", "act " + std::to_string(i)});
  set_meta("poker_staff_log", json::to_json(log));
  // The 15 wins, like the 20 log entries, are more than the 12 the overview shows; its log figure
  // still counts all 20.
  std::vector<stored::BigWin> wins(15, stored::BigWin{"Bob", records::CasinoGame::slots, 1, 100, "x", 2, "slots", 0});
  set_meta(std::string(books::kWins), json::to_json(wins));
  requests::Rules rules{records::Variant::holdem, records::Limit::no_limit, 5, 10, 0, 6};
  home_casino.state.tables->tables.emplace(1, std::move(*poker::Room::create(1, "T", kBob, rules, 20, 200)));
  for (std::uint64_t id : {1, 2}) {
    auto made = poker::Tourney::create(id, poker::tourney::bomb_pot_rules(1'000, wall_ms()), "qev:bomb", "Qev");
    ASSERT_TRUE(made.ok()) << made.error();
    home_casino.state.tables->tourneys.emplace(id, std::move(*made));
  }

  const Reply r = cms(kAnn, creq::Overview{});
  const auto* v = res<cres::Overview>(r);
  ASSERT_NE(v, nullptr) << said(r);
  EXPECT_EQ(v->players, 3u);
  EXPECT_EQ(v->chips, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(v->at_tables, 507u);
  EXPECT_EQ(v->rounds, 4u);
  EXPECT_EQ(v->wagered, 400u);
  EXPECT_EQ(v->paid, 350u);
  EXPECT_EQ(v->rake_week, 615u);  // 100 + 101 + ... + 105
  EXPECT_EQ(v->friday_pool, 615u);
  EXPECT_EQ(v->jackpot, 12'345'678u);
  EXPECT_EQ(v->tables, 1u);
  EXPECT_EQ(v->tourneys, 2u);
  // Bob's role is the one counted. Ann, the owner without an entry in poker_roles, is not.
  EXPECT_EQ(v->staff, 1u);
  EXPECT_EQ(v->log, 20u);
  ASSERT_EQ(v->recent.size(), 12u);
  EXPECT_EQ(v->recent[0].what, "act 0");
  EXPECT_EQ(v->big_wins.size(), 12u);
  // Chips per tier include those at tables, so Bob brings 1,000 + 500 to the first. Level 25 falls
  // in index 2 and level 100 in the last, 9.
  EXPECT_EQ(v->by_tier[0], 1'500u);
  EXPECT_EQ(v->by_tier[2], 2'000u);
  EXPECT_EQ(v->by_tier[9], std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(v->tier_players, (std::array<std::uint64_t, 10>{1, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace
}  // namespace qev::casino::testing
