#include "casino/member_facts.hpp"

#include <gmock/gmock.h>

#include <functional>
#include <map>

#include "casino/bonfire.hpp"
#include "casino/entry.hpp"
#include "casino/ops/apply.hpp"
#include "casino/ops/stakes.hpp"
#include "db/members.hpp"
#include "ops/ops_fixture.hpp"
#include "poker/casino/round.hpp"
#include "poker/room/delivery.hpp"
#include "poker/room/room.hpp"
#include "support/statement_log.hpp"

namespace qev::casino::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The members' facts as their sessions hold them, which the server's
// registry gives the casino.
class Sessions final : public MemberFactsSource {
 public:
  std::shared_ptr<const MemberFacts> find(std::string_view uid) const override {
    const auto it = held.find(uid);
    return it == held.end() ? nullptr : it->second;
  }
  std::map<std::string, std::shared_ptr<const MemberFacts>, std::less<>> held;
};

// A casino of the Game Masters' home server, where the community's owner
// is the Owner of the Game, given the facts of the members who have a
// session. Each member's row says one thing and her sessions another, as
// after a change stored behind the server's back: what the casino shows is
// her sessions'.
class MemberFactsTest : public OpsTest {
 protected:
  MemberFactsTest() {
    casino_in_play(served);
    for (const auto& [uid, name] : {std::pair{kAnn, "Ann"}, {kBob, "Bob"}, {kCat, "Cat"}}) {
      EXPECT_TRUE(db::upsert_member(db, uid, std::string("row of ") + name, records::MemberRole::member, false, 0));
      give(uid, 10'000);
    }
    // Cat has no session: only her row knows her, and it makes her the owner.
    EXPECT_TRUE(db::set_role(db, kCat, records::MemberRole::owner));
    sessions.held[kAnn] = std::make_shared<const MemberFacts>(MemberFacts{.server_owner = true, .name = "Ann"});
    sessions.held[kBob] = std::make_shared<const MemberFacts>(MemberFacts{.name = "Bob"});
  }
  static void casino_in_play(Casino& c) { c.state.at_risk_returned = true; }  // start-up's recovery ran

  // Asks as her session would: with its facts.
  Reply ask_served(const std::string& uid, const ToServer& req) {
    const std::shared_ptr<const MemberFacts> facts = sessions.find(uid);
    return handle(served, Asker{uid, false, 15, served.service_ms(), facts->server_owner, facts->name}, req);
  }

  // The names the Bonfire shows.
  std::vector<std::string> bonfire_names() {
    const Reply r = bonfire::handle(served, Asker{.uid = kDan}, false);
    std::vector<std::string> names;
    if (const auto* fire = msg_of<poker::msg::Bonfire>(r)) {
      for (const auto& [name, embers] : fire->view.top) names.push_back(name);
    }
    return names;
  }
  // The name of the last profile pushed to the member.
  std::string profile_name(const std::string& uid) {
    const auto records = sender.of<poker::msg::Record>(uid);
    return records.empty() ? "(no profile)" : records.back().me.name;
  }

  // A single-player round of the member's, as her request brings it.
  void dice_round(const std::string& uid) {
    const auto& session = ledger::casino_session(served.state.casino_sessions, uid, random);
    const requests::CasinoReq play(requests::casino_req::Play{poker::casino::commit(session.seed), {},
                                                              requests::Bet(requests::bet::Dice{100, 5'000, true})});
    ASSERT_EQ(said(ask_served(uid, ToServer(ts::Casino{play}))), "msg:casino");
  }
  // A round of the member's at a casino table, as its room reports it.
  void table_round(const std::string& uid) {
    poker::TickOutput out;
    out.results.emplace_back(poker::result::Roulette{uid, poker::casino::outcome::Roulette{}});
    rooms::settle(served, std::move(out));
  }

  Sessions sessions;
  Staff home{true};
  Casino served{Env{db, clock, random, sender, home, Instant{}, &sessions}};
};

TEST_F(MemberFactsTest, ARoundNamesItsPlayerAsHerSessionsDoAndReadsNoMembersRow) {
  const struct {
    const char* what;
    std::function<void()> play;
  } cases[] = {
      {"a single-player round", [this] { dice_round(kAnn); }},
      {"a round at a casino table", [this] { table_round(kAnn); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sender.sent.clear();
    {
      qev::testing::StatementLog log(db);
      c.play();
      EXPECT_THAT(log.naming("users"), IsEmpty());
    }
    EXPECT_EQ(profile_name(kAnn), "Ann");
    const std::vector<std::string> names = bonfire_names();
    EXPECT_THAT(names, Contains("Ann"));
    EXPECT_THAT(names, Not(Contains("row of Ann")));
  }
}

// A player with no session any more (a round dealt before she went) is
// named from her row: nothing else holds her name.
TEST_F(MemberFactsTest, APlayerWithoutASessionIsNamedFromHerRow) {
  table_round(kCat);
  EXPECT_EQ(profile_name(kCat), "row of Cat");
  EXPECT_THAT(bonfire_names(), Contains("row of Cat"));
}

// Every snapshot of a poker table badges each member seated there: the
// owner as her sessions hold it, from her row only when she has none.
TEST_F(MemberFactsTest, ATableSnapshotBadgesTheOwnerAsHerSessionsHoldHer) {
  ts::Create create = create_req();
  const Reply made = ask_served(kAnn, ToServer(std::move(create)));
  const auto* created = msg_of<poker::msg::Snapshot>(made);
  ASSERT_NE(created, nullptr) << said(made);
  const std::uint64_t t = created->table.id;
  ASSERT_EQ(said(ask_served(kAnn, ToServer(ts::Sit{t, 0, 500}))), "msg:record");
  ASSERT_EQ(said(ask_served(kBob, ToServer(ts::Sit{t, 1, 500}))), "msg:record");
  poker::Room& room = served.state.tables->tables.at(t);
  ASSERT_TRUE(room.sit(kCat, "Cat", 2, 500, {}, served.service_ms()));

  sender.sent.clear();
  {
    qev::testing::StatementLog log(db);
    poker::TickOutput out;
    poker::Deliveries::to_player(out, kAnn, poker::msg::Snapshot{room.view_for(std::nullopt)});
    apply_outcomes(served, 0, std::move(out));
    const std::vector<std::string> rows = log.naming("users");
    ASSERT_EQ(rows.size(), 1u) << "Cat's row, which no session holds";
    EXPECT_THAT(rows[0], HasSubstr(kCat));
  }
  const auto snapshots = sender.of<poker::msg::Snapshot>(kAnn);
  ASSERT_EQ(snapshots.size(), 1u);
  const auto& seats = snapshots[0].table.seats;
  EXPECT_EQ(seats[0]->badge, poker::StaffBadge::owner) << "Ann's sessions hold her the owner; her row does not";
  EXPECT_EQ(seats[1]->badge, std::nullopt);
  EXPECT_EQ(seats[2]->badge, poker::StaffBadge::owner) << "Cat's row makes her the owner";
}

}  // namespace
}  // namespace qev::casino::testing
