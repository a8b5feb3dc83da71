/*
 * Runs the casino's staff operations through the request entry and compares the reply, the stored
 * log, the chips and the messages sent with exact expected values. Two casinos share one database:
 * the home server reads staff roles from stored meta, while the other one knows only roles
 * remembered from certificates. A typical test names the staff, books chips or rake if the case
 * needs them, asks as some member, then reads the database back. Two tests repeat one act while
 * failing its database statements in turn, to show that it lands whole or leaves nothing behind.
 * Log entries are compared newest first, so index 0 is the latest act.
 */
#include "casino/ops/staff_ops.hpp"

#include <array>
#include <functional>

#include "casino/ledger/house.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ops/chat.hpp"
#include "casino/ops/cms.hpp"
#include "casino/tables.hpp"
#include "db/poker.hpp"
#include "proto/requests/poker/cms.hpp"
#include "staff_fixture.hpp"

namespace qev::casino::testing {
namespace {

namespace ts = requests::to_server;
using records::GmRole;
using requests::ToServer;

// The helpers read state back from the database instead of trusting replies, so a test sees what
// was really stored.
class StaffOpsTest : public StaffFixture {
 protected:
  // A cash poker table 1 in `c`, with Dan seated when `dan_sits`.
  static poker::Room& table(Casino& c, bool dan_sits = false) {
    requests::Rules rules{records::Variant::holdem, records::Limit::no_limit, 5, 10, 0, 6};
    auto made = poker::Room::create(1, "Dan's", kDan, rules, 20, 200);
    // Replaces any table 1 already there, so every call yields a fresh table without a prize box.
    // The returned reference is to the entry held in the casino's state, so tests can look at the
    // live table after a request has changed it.
    auto [it, _] = c.state.tables->tables.insert_or_assign(1, std::move(*made));
    if (dan_sits) {
      // EXPECT and not ASSERT: gtest's ASSERT macros need a function that returns void, and this
      // one returns a reference.
      EXPECT_TRUE(it->second.sit(kDan, "Dan", 0, 1'000, poker::SeatLook{}, 0).ok());
    }
    return it->second;
  }
  // A missing log and one that can't be read both come back as an empty list, so a test that
  // expects no entries can't tell the two apart.
  std::vector<stored::StaffLog> logged() {
    auto text = meta(std::string(staff_ops::kStaffLogKey));
    if (!text) return {};
    auto log = stored::read_staff_log(*text);
    return log ? *log : std::vector<stored::StaffLog>{};
  }
  // The key carries the day number, kNow / kDayMs, so the sum belongs to one member on one day.
  // "(none)" means no sum was ever stored, which the tests need to tell from a charge of zero.
  std::string spent(const std::string& uid) {
    return meta(staff_ops::spent_key(kNow / kDayMs, uid)).value_or("(none)");
  }
  // Books chips as house take at the current time, through a transaction of its own. Allowances
  // are worked out from the rake, so call this before a request that depends on one. A failed
  // ASSERT here only leaves this helper; the test itself goes on.
  void rake(std::uint64_t chips) {
    ledger::Txn txn(db, home_casino.held_of(), &home_casino.state.meta);
    ledger::add_house_take(txn, chips, wall_ms());
    ASSERT_TRUE(txn.commit().ok());
  }
};

// Every staff operation against every kind of member, on the home server
// (roles as stored) and elsewhere (roles from certificates): allowed (the
// reply's kind) or refused with its exact sentence.
TEST_F(StaffOpsTest, WhoMayDoWhat) {
  // The enumerators index `ids`, `names` and the columns of each row, so the order must be the
  // same in all four places.
  enum Who { member, guest, manager, ambassador, game_master, owner };
  const std::array<std::string, 6> ids = {kDan, kEve, kFay, kCat, kBob, kAnn};
  const std::array<const char*, 6> names = {"member", "control-room guest", "manager", "Ambassador", "Game Master",
                                            "Owner of the Game"};
  // Both stored settings are in the shared database, but only the home server takes its roles from
  // there. The control room list counts on both, which is why the guest's column needs no separate
  // values for elsewhere.
  name_staff();
  set_meta("cms_access", "[\"" + kEve + "\"]");
  for (const std::string& uid : {kBob, kCat}) {
    // Puts the roles straight into the other server's memory, valid for one more day, so that this
    // test doesn't depend on showing certificates.
    elsewhere.remember(uid, {false, uid == kBob ? GmRole::game_master : GmRole::ambassador, kNow + kDayMs});
  }
  // The owner is marked by the flag alone and holds no role, just as after showing a real
  // certificate.
  elsewhere.remember(kAnn, {true, std::nullopt, kNow + kDayMs});

  using Op = std::function<ToServer(Casino&)>;
  const std::string kGifts = "only Game Masters and the Owner of the Game give gifts";
  const std::string kTakes = "only Game Masters and the Owner of the Game take chips away";
  const std::string kLog = "only the Owner of the Game (and the control room) reads the staff log";
  const std::string kBoxes = "only Game Masters, Ambassadors and the Owner of the Game drop prize boxes";
  const std::string kRoles = "only the Owner of the Game names Game Masters and Ambassadors";
  const std::string kNotHome =
      "Game Masters and Ambassadors are named on House of Marrow by the Owner of the Game, and count on every server";
  const std::string kShut(control_room::kShutOut);
  const std::string kKey = "only the Owner of the Game lets people into the control room";
  const std::string kFire =
      "only the game's owner and Game Masters light the Bonfire early: it lights itself when its time comes";
  const std::string kLine = "only staff can take down someone else's line";
  const std::string kNoIssue = "this isn't the Game Masters' home server";
  struct Row {
    const char* op;
    // A function and not a ready request, because some rows must first prepare the casino they are
    // about to ask, and one needs an id that exists only after that.
    Op make;
    std::array<std::string, 6> home;  // member, guest, manager, Ambassador, Game Master, Owner
    std::optional<std::array<std::string, 6>> away{};  // when elsewhere differs
  };
  const Row rows[] = {
      {"staff", [](Casino&) { return ToServer(ts::Staff{}); },
       {"staff", "staff", "staff", "staff", "staff", "staff"}},
      {"set_role", [](Casino&) { return ToServer(ts::SetRole{kTia, GmRole::ambassador}); },
       {kRoles, kRoles, kRoles, kRoles, kRoles, "staff"},
       std::array{kNotHome, kNotHome, kNotHome, kNotHome, kNotHome, kNotHome}},
      {"gift", [](Casino&) { return ToServer(ts::Gift{kTia, 100, std::nullopt, "hi"}); },
       {kGifts, kGifts, kGifts, kGifts, "staff", "staff"}},
      {"take_chips", [](Casino&) { return ToServer(ts::TakeChips{kTia, 10, ""}); },
       {kTakes, kTakes, kTakes, kTakes, "staff", "staff"}},
      {"staff_log_all", [](Casino&) { return ToServer(ts::StaffLogAll{}); },
       {kLog, "staff_log_all", kLog, kLog, kLog, "staff_log_all"}},
      {"drop_prize",
       [](Casino& c) {
         // A new table for each asker. Otherwise the box the Ambassador drops would still lie
         // there, and the Game Master after her would be refused for that reason instead of being
         // judged by role.
         table(c);
         return ToServer(ts::DropPrize{1, 100, std::nullopt});
       },
       {kBoxes, kBoxes, kBoxes, "ok", "ok", "ok"}},
      {"cms overview", [](Casino&) { return ToServer(ts::Cms{requests::CmsReq(requests::cms_req::Overview{})}); },
       {kShut, "cms", kShut, kShut, kShut, "cms"}},
      {"cms set_access",
       [](Casino&) { return ToServer(ts::Cms{requests::CmsReq(requests::cms_req::SetAccess{kTia, true})}); },
       {kShut, kKey, kShut, kShut, kShut, "cms"}},
      {"bonfire_light", [](Casino&) { return ToServer(ts::BonfireLight{}); },
       {kFire, kFire, kFire, kFire, "bonfire", "bonfire"}},
      {"casino_chat_delete of another's line",
       [](Casino& c) {
         // Adds a new line for each asker, since an allowed delete uses up the previous one. Its
         // author is Tia, who is none of the six askers, so the line is someone else's for
         // everybody.
         c.state.chat.loaded = true;
         c.state.chat.lines.push_back({++c.state.chat.last_id, kTia, "Tia", "hello", kNow});
         return ToServer(ts::CasinoChatDelete{c.state.chat.last_id});
       },
       {kLine, kLine, "ok", "ok", "ok", "ok"}},
      {"gm_cert_ask", [](Casino&) { return ToServer(ts::GmCertAsk{}); },
       {"gm_cert", "gm_cert", "gm_cert", "gm_cert", "gm_cert", "gm_cert"},
       std::array{kNoIssue, kNoIssue, kNoIssue, kNoIssue, kNoIssue, kNoIssue}},
  };
  for (const Row& row : rows) {
    for (int server = 0; server < 2; ++server) {
      Casino& c = server == 0 ? home_casino : away;
      // A row without an `away` list expects the same answers on both servers.
      const auto& expected = server == 1 && row.away ? *row.away : row.home;
      // Counts with an int because an unscoped enum has no ++ of its own.
      for (int who = member; who <= owner; ++who) {
        SCOPED_TRACE(std::string(row.op) + " by the " + names[who] + (server == 0 ? " at home" : " elsewhere"));
        // Built immediately before the ask, so whatever the row prepares is in place for this
        // asker and this casino.
        const ToServer req = row.make(c);
        // Only the manager is asked with `may_manage` set: that right comes with the asker and not
        // from a stored role, so it holds on both servers.
        EXPECT_EQ(said(ask(c, ids[who], req, who == manager)), expected[who]);
      }
    }
  }
}

TEST_F(StaffOpsTest, OnlyStaffGetACertificateThatSaysWhoTheyAre) {
  name_staff();
  // An ordinary member is answered with a gm_cert message too, only without a signed certificate
  // in it, so the kind of reply says nothing. This helper gives nullopt for that case as well as
  // for any other reply.
  const auto cert_of = [&](const std::string& uid) -> std::optional<stored::GmCert> {
    // Kept in a variable because `message` returns a pointer into the reply, which must outlive
    // the lines below.
    const Reply r = ask(home_casino, uid, ToServer(ts::GmCertAsk{}));
    const auto* m = message<poker::msg::GmCert>(r);
    if (m == nullptr || !m->signed_) return std::nullopt;
    return *stored::read_gm_cert(m->signed_->payload);
  };
  EXPECT_EQ(cert_of(kDan), std::nullopt);
  const auto owner = cert_of(kAnn);
  ASSERT_TRUE(owner);
  EXPECT_TRUE(owner->home_owner);
  EXPECT_EQ(owner->role, GmRole::game_master);  // the owner holds no role: written as a Game Master
  // The lifetime is 14 days: 14 × 86,400,000 ms = 1,209,600,000 ms, counted from the moment of
  // issue.
  EXPECT_EQ(owner->expires_ms, kNow + 1'209'600'000);
  const auto ambassador = cert_of(kCat);
  ASSERT_TRUE(ambassador);
  EXPECT_FALSE(ambassador->home_owner);
  EXPECT_EQ(ambassador->role, GmRole::ambassador);
  // With signing switched off, the certifier's own sentence must reach the asker word for word.
  certifier->can_sign = false;
  EXPECT_EQ(refusal_of(ask(home_casino, kBob, ToServer(ts::GmCertAsk{}))), "this server can't sign certificates");
}

TEST_F(StaffOpsTest, ACertificateShownElsewhereGivesItsRoleUntilItRunsOut) {
  name_staff();
  // Returns a copy of the certificate, so it outlives the temporary reply it was taken from and
  // can be shown later on the other server.
  const auto signed_for = [&](const std::string& uid) {
    return message<poker::msg::GmCert>(ask(home_casino, uid, ToServer(ts::GmCertAsk{})))->signed_.value();
  };
  const requests::SignedGm bob = signed_for(kBob), ann = signed_for(kAnn);
  // The home server reads its own roles: nothing to show there.
  EXPECT_EQ(said(ask(home_casino, kBob, ToServer(ts::GmProof{bob}))), "ok");
  // Someone else's certificate, and a forged one, are refused as the check words it.
  EXPECT_EQ(refusal_of(ask(away, kDan, ToServer(ts::GmProof{bob}))), "that Game Master certificate is someone else's");
  requests::SignedGm forged = bob;
  forged.sig = "forged";
  EXPECT_EQ(refusal_of(ask(away, kBob, ToServer(ts::GmProof{forged}))),
            "that Game Master certificate's signature doesn't match");
  // Neither refused certificate left a role behind for Bob.
  EXPECT_EQ(role_of(elsewhere, db, kBob, wall_ms()), std::nullopt);

  // An accepted certificate is answered with the member's own record, which already shows the new
  // role.
  const Reply shown = ask(away, kBob, ToServer(ts::GmProof{bob}));
  const auto* record = message<poker::msg::Record>(shown);
  ASSERT_NE(record, nullptr) << said(shown);
  EXPECT_EQ(record->me.role, GmRole::game_master);
  EXPECT_EQ(role_of(elsewhere, db, kBob, wall_ms()), GmRole::game_master);
  // The owner's certificate makes the Owner of the Game, with no role.
  ASSERT_TRUE(message<poker::msg::Record>(ask(away, kAnn, ToServer(ts::GmProof{ann}))));
  EXPECT_TRUE(is_owner_of_the_game(elsewhere, nullptr, db, kAnn, wall_ms()));
  EXPECT_EQ(role_of(elsewhere, db, kAnn, wall_ms()), std::nullopt);
  // Fourteen days later both run out: a cached entry stops counting, and
  // showing the certificate again is refused.
  clock.advance(std::chrono::milliseconds(1'209'600'000));
  // The clock now stands exactly at the expiry time, and the check refuses from `now_ms >=
  // expires_ms` on, so this is the first millisecond at which the certificate no longer counts.
  EXPECT_EQ(role_of(elsewhere, db, kBob, wall_ms()), std::nullopt);
  EXPECT_FALSE(is_owner_of_the_game(elsewhere, nullptr, db, kAnn, wall_ms()));
  EXPECT_EQ(refusal_of(ask(away, kBob, ToServer(ts::GmProof{bob}))),
            "that Game Master certificate has run out (open Qev Casino on the home server to renew it)");
}

TEST_F(StaffOpsTest, AGiftAddsChipsAndALookThenTellsTheMemberAndTheLog) {
  name_staff();
  give(kTia, 1'000);
  // Gives chips, a look and a note in one act: 1,000 + 5,000 = 6,000 chips, one look in the record
  // and a single log entry that covers both.
  const Reply r = ask(home_casino, kBob, ToServer(ts::Gift{kTia, 5'000, "back_aurora", "well played"}));
  ASSERT_TRUE(message<poker::msg::Staff>(r)) << said(r);
  EXPECT_EQ(chips_of(kTia), 6'000);
  EXPECT_TRUE(db::poker_record(db, kTia)->record.gifts.contains("back_aurora"));
  // The record first, then the gift.
  ASSERT_EQ(sender.sent.size(), 2u);
  const auto* rec = get_if<poker::msg::Record>(&sender.sent[0].msg);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->me.chips, 6'000u);
  const std::vector<poker::msg::Gifted> gifted = {{"Bob", 5'000, "back_aurora", "well played"}};
  EXPECT_EQ(sender.of<poker::msg::Gifted>(kTia), gifted);
  const auto log = logged();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].by, "Bob");
  EXPECT_EQ(log[0].at_ms, kNow);
  EXPECT_EQ(log[0].what,
            "gave Tia 5,000 chips and the Aurora look (“well played”) [Game Master: no limit] · 1,000 → 6,000");

  // A look alone, by the Owner of the Game, with a note cut to 140 characters.
  const std::string note(150, 'n');
  // With 0 chips the entry names the look only and leaves out the balances before and after. The
  // 150-character note is stored and sent with the same 140 characters.
  ASSERT_TRUE(message<poker::msg::Staff>(ask(home_casino, kAnn, ToServer(ts::Gift{kTia, 0, "frame_diamond", note}))));
  EXPECT_EQ(logged()[0].what, "gave Tia the Diamond look (“" + std::string(140, 'n') +
                                  "”) [the Owner of the Game: no limit]");
  EXPECT_EQ(sender.of<poker::msg::Gifted>(kTia).back().note, std::string(140, 'n'));
}

TEST_F(StaffOpsTest, GiftAndTakeRefusals) {
  name_staff();
  // Each row is asked by Bob, so the rows naming him as the receiver test the ban on serving
  // oneself. It holds for a look without chips as well.
  struct Case {
    ToServer req;
    std::string refusal;
  } cases[] = {
      {ts::Gift{"nobody", 5, std::nullopt, ""}, "there's nobody by that id here"},
      {ts::Gift{kBob, 5, std::nullopt, ""}, std::string(kOwnChips)},
      {ts::Gift{kBob, 0, "frame_gold", ""}, std::string(kOwnChips)},
      {ts::Gift{kTia, 5, "no_such_look", ""}, "there's no such look"},
      {ts::Gift{kTia, 0, std::nullopt, "nothing"}, "give some chips, a look, or both"},
      {ts::TakeChips{"nobody", 5, ""}, "there's nobody by that id here"},
      {ts::TakeChips{kBob, 5, ""}, std::string(kOwnChips)},
      {ts::TakeChips{kTia, 0, ""}, "take some chips"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(refusal_of(ask(home_casino, kBob, c.req)), c.refusal);
  }
  // Checked once after the whole loop: no refusal may have sent a message or written an entry.
  EXPECT_TRUE(sender.sent.empty());
  EXPECT_TRUE(logged().empty());
  EXPECT_EQ(chips_of(kBob), 100'000);  // the fresh record, never stored
}

TEST_F(StaffOpsTest, TakingChipsTakesWhatTheBankHoldsAndNeverWhatIsOnTables) {
  name_staff();
  give(kTia, 3'000);
  requests::Rules rules{records::Variant::holdem, records::Limit::no_limit, 5, 10, 0, 6};
  auto room = poker::Room::create(2, "T", kTia, rules, 20, 200);
  ASSERT_TRUE(room->sit(kTia, "Tia", 0, 1'500, poker::SeatLook{}, 0).ok());
  // The room goes straight into the state, so its 1,500 chips don't come out of the 3,000 given
  // above. Tia therefore has 3,000 in the bank and 1,500 on a table.
  home_casino.state.tables->tables.emplace(2, std::move(*room));
  // Asks for far more than there is: 10,000 against 3,000 in the bank. The act still succeeds,
  // takes the 3,000 and logs that amount, not the one asked for.
  ASSERT_TRUE(message<poker::msg::Staff>(ask(home_casino, kBob, ToServer(ts::TakeChips{kTia, 10'000, ""}))));
  EXPECT_EQ(chips_of(kTia), 0);
  EXPECT_EQ(held_of(kTia), 1'500);
  EXPECT_EQ(logged()[0].what, "took 3,000 chips from Tia · 3,000 → 0");
  EXPECT_EQ(sender.of<poker::msg::Record>(kTia).size(), 1u);
  // Tia gets her new record but no gift message.
  EXPECT_TRUE(sender.of<poker::msg::Gifted>(kTia).empty());
}

TEST_F(StaffOpsTest, AGiftLandsWholeOrNotAtAll) {
  name_staff();
  give(kTia, 1'000);
  FaultInjector faults(db);
  // Fail each statement of a gift in turn: a gift that is refused changed
  // nothing and nobody hears of it; one that is not refused is stored,
  // logged and told whole. (A failed read of a name or a role counts as a
  // missing one and is no failure of the act.)
  std::int64_t chips = 1'000;
  // `chips` and `entries` follow what should be stored by now. They grow only with gifts that
  // landed, since nothing is reset between rounds: after two landings they are 2,000 and 2.
  std::size_t entries = 0;
  for (std::uint64_t at = 1; another_point(at); ++at) {
    SCOPED_TRACE(at);
    // Emptied each round so that the count of gift messages below is for this attempt alone.
    sender.sent.clear();
    faults.fail_at(at);
    const Reply r = ask(home_casino, kBob, ToServer(ts::Gift{kTia, 500, "back_aurora", ""}));
    // Faults must be off before the checks, which read the same database.
    faults.off();
    const bool landed = message<poker::msg::Staff>(r) != nullptr;
    if (landed) {
      chips += 500;
      ++entries;
    } else {
      EXPECT_NE(std::get_if<Refusal>(&r), nullptr);
      // Once an earlier gift has landed, the look is already hers and a later refusal doesn't take
      // it back, so the expected value depends on `entries` and not on this round alone.
      EXPECT_EQ(db::poker_record(db, kTia)->record.gifts.contains("back_aurora"), entries > 0);
    }
    EXPECT_EQ(chips_of(kTia), chips);
    EXPECT_EQ(logged().size(), entries);
    EXPECT_EQ(sender.of<poker::msg::Gifted>(kTia).size(), landed ? 1u : 0u);
    // No fault fired, so `at` lies beyond the last statement of a gift and every point has been
    // tried. This undisturbed gift has to land, and the loop ends.
    if (!faults.fired()) {
      EXPECT_TRUE(landed);
      break;
    }
    // A bound that stops the test if the end is never reached.
    ASSERT_LT(at, 300u);
  }
}

TEST_F(StaffOpsTest, SetRoleNamesAndUnnamesAndTellsTheMember) {
  const Reply made = ask(home_casino, kAnn, ToServer(ts::SetRole{kTia, GmRole::ambassador}));
  ASSERT_TRUE(message<poker::msg::Staff>(made)) << said(made);
  // The reply already carries the staff list as it is after the change.
  EXPECT_EQ(message<poker::msg::Staff>(made)->view.staff, (std::vector<poker::StaffMember>{{kTia, "Tia", GmRole::ambassador}}));
  EXPECT_EQ(role_of(home, db, kTia, wall_ms()), GmRole::ambassador);
  ASSERT_EQ(sender.of<poker::msg::Record>(kTia).size(), 1u);
  EXPECT_EQ(sender.of<poker::msg::Record>(kTia)[0].me.role, GmRole::ambassador);
  // Named again as the same: set and logged all the same.
  ASSERT_TRUE(message<poker::msg::Staff>(ask(home_casino, kAnn, ToServer(ts::SetRole{kTia, GmRole::ambassador}))));
  ASSERT_TRUE(message<poker::msg::Staff>(ask(home_casino, kAnn, ToServer(ts::SetRole{kTia, GmRole::game_master}))));
  // An empty role takes the member off the staff.
  ASSERT_TRUE(message<poker::msg::Staff>(ask(home_casino, kAnn, ToServer(ts::SetRole{kTia, std::nullopt}))));
  EXPECT_EQ(role_of(home, db, kTia, wall_ms()), std::nullopt);
  std::vector<std::string> whats;
  for (const auto& e : logged()) whats.push_back(e.what);
  // Newest first, so it reads against the order of the calls: the removal, then Game Master, then
  // Ambassador twice, because the repeated naming has an entry of its own.
  EXPECT_EQ(whats, (std::vector<std::string>{"took Tia's role away", "made Tia a Game Master",
                                             "made Tia a Ambassador", "made Tia a Ambassador"}));
  EXPECT_EQ(refusal_of(ask(home_casino, kAnn, ToServer(ts::SetRole{"nobody", GmRole::ambassador}))),
            "there's nobody by that id here");
  // Stored roles that cannot be read are none; the next change writes them anew.
  set_meta("poker_roles", "not json");
  ASSERT_TRUE(message<poker::msg::Staff>(ask(home_casino, kAnn, ToServer(ts::SetRole{kDan, GmRole::game_master}))));
  EXPECT_EQ(meta("poker_roles"), "{\"" + kDan + "\":\"game_master\"}");
}

TEST_F(StaffOpsTest, ThePanelShowsAllowanceRakeStaffAndTheLogToTheOwner) {
  name_staff();
  rake(700'000);
  // Returns the view by value, since the reply it comes from is gone at the end of the statement.
  const auto view_of = [&](const std::string& uid) {
    return message<poker::msg::Staff>(ask(home_casino, uid, ToServer(ts::Staff{})))->view;
  };
  // A plain member sees the week's rake and who the staff are, but has no allowance and gets an
  // empty log.
  const poker::StaffView dan = view_of(kDan);
  EXPECT_FALSE(dan.cms);
  EXPECT_EQ(dan.me, std::nullopt);
  EXPECT_EQ(dan.allowance, 0u);
  EXPECT_EQ(dan.rake_week, 700'000u);
  EXPECT_EQ(dan.staff, (std::vector<poker::StaffMember>{{kBob, "Bob", GmRole::game_master},
                                                        {kCat, "Cat", GmRole::ambassador}}));
  EXPECT_TRUE(dan.log.empty());
  const poker::StaffView cat = view_of(kCat);
  EXPECT_EQ(cat.allowance, 25'000u);  // 700,000 / 28
  EXPECT_EQ(cat.left, 25'000u);
  const poker::StaffView bob = view_of(kBob);
  EXPECT_EQ(bob.allowance, 100'000u);  // 700,000 / 7
  // The owner sees the newest 300 entries of the log.
  ledger::Txn txn(db, home_casino.held_of(), &home_casino.state.meta);
  // Entries 0 to 300 make 301, one more than is shown, so "act 0" drops out and "act 300" leads.
  // They share one transaction, so each call has to build on the entries that the calls before it
  // wrote.
  for (int i = 0; i < 301; ++i) {
    staff_ops::log_staff(home_casino, txn, Asker{.uid = kBob}, "act " + std::to_string(i));
  }
  ASSERT_TRUE(txn.commit().ok());
  const poker::StaffView ann = view_of(kAnn);
  EXPECT_TRUE(ann.owner);
  EXPECT_TRUE(ann.cms);
  ASSERT_EQ(ann.log.size(), 300u);
  EXPECT_EQ(ann.log[0].what, "act 300");
  // Elsewhere nobody is listed as staff.
  EXPECT_TRUE(message<poker::msg::Staff>(ask(away, kDan, ToServer(ts::Staff{})))->view.staff.empty());
}

TEST_F(StaffOpsTest, TheStaffLogKeepsTheNewest20000AndEscapesItsLogLine) {
  // An optional, so that the capture can be ended in the middle of the test.
  std::optional<CapturedLog> captured(std::in_place);
  std::vector<stored::StaffLog> full;
  // Fills the log exactly to its limit. The first element counts as the newest, so "old 19999" is
  // the oldest; one more entry pushes it out and leaves "old 19998" last.
  for (int i = 0; i < 20'000; ++i) full.push_back({1, "Old", "old " + std::to_string(i)});
  set_meta(std::string(staff_ops::kStaffLogKey), json::to_json(full));
  {
    ledger::Txn txn(db, home_casino.held_of(), &home_casino.state.meta);
    staff_ops::log_staff(home_casino, txn, Asker{.uid = kBob}, "gave Tia 5 chips (“hi\nthere”)");
    // Nothing is logged before the act lands.
    EXPECT_TRUE(captured->lines().empty());
    ASSERT_TRUE(txn.commit().ok());
  }
  // Copied first, because the reset below destroys the captured lines.
  const std::vector<std::string> lines = captured->lines();
  captured.reset();
  const auto log = logged();
  ASSERT_EQ(log.size(), 20'000u);
  EXPECT_EQ(log.front().what, "gave Tia 5 chips (“hi\nthere”)");
  EXPECT_EQ(log.back().what, "old 19998");
  ASSERT_EQ(lines.size(), 1u);
  // The stored entry keeps the real line break, while the server's log shows a backslash and an n,
  // so one act stays one line there.
  EXPECT_NE(lines[0].find("poker staff: " + kBob + ": gave Tia 5 chips (“hi\\nthere”)"), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
}

TEST_F(StaffOpsTest, PrizeBoxes) {
  name_staff();
  rake(700'000);  // the Ambassador's allowance: 25,000 a day
  // Stays bound to the table the requests act on, so the box can be examined and removed directly.
  poker::Room& room = table(home_casino);
  // Cat, an Ambassador, drops 20,000 and a look: charged once the table has the box.
  EXPECT_EQ(said(ask(home_casino, kCat, ToServer(ts::DropPrize{1, 20'000, "back_aurora"}))), "ok");
  ASSERT_TRUE(room.prize_box);
  EXPECT_EQ(room.prize_box->chips, 20'000u);
  EXPECT_EQ(room.prize_box->from, "Cat");
  EXPECT_EQ(spent(kCat), "20000");
  EXPECT_EQ(logged()[0].what, "dropped a prize box on Dan's: 20,000 chips and the Aurora look");
  // A box is there already: refused before anything is charged.
  EXPECT_EQ(refusal_of(ask(home_casino, kCat, ToServer(ts::DropPrize{1, 1'000, std::nullopt}))),
            "there's a prize box on this table already: it goes to the next hand's winner");
  EXPECT_EQ(spent(kCat), "20000");
  // Removed by hand, or the next drop would be refused for the box and never reach the allowance.
  // Of 25,000 a day 20,000 are spent, so 10,000 is more than the 5,000 left.
  room.prize_box.reset();
  EXPECT_EQ(refusal_of(ask(home_casino, kCat, ToServer(ts::DropPrize{1, 10'000, std::nullopt}))),
            "that's more than you have left to give today (5,000)");
  EXPECT_FALSE(room.prize_box);
  // Game Masters and the Owner of the Game are never charged.
  EXPECT_EQ(said(ask(home_casino, kBob, ToServer(ts::DropPrize{1, 1'000'000, std::nullopt}))), "ok");
  EXPECT_EQ(spent(kBob), "(none)");
  EXPECT_EQ(logged()[0].what, "dropped a prize box on Dan's: 1,000,000 chips [Game Master: no limit]");

  // Bob's box still lies on table 1, so the first two rows also show that the contents of a new
  // box are checked before the table is found to have one. The third names a table that doesn't
  // exist.
  struct Case {
    ToServer req;
    std::string refusal;
  } cases[] = {
      {ts::DropPrize{1, 5, "no_such_look"}, "there's no such look"},
      {ts::DropPrize{1, 0, std::nullopt}, "put some chips, a look, or both in it"},
      {ts::DropPrize{9, 5, std::nullopt}, "that table has closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    EXPECT_EQ(refusal_of(ask(home_casino, kBob, c.req)), c.refusal);
  }
}

TEST_F(StaffOpsTest, NoBoxGoesOnATableWhereItsDropperSits) {
  name_staff();
  poker::Room& room = table(home_casino, true);
  // Overwrites the whole role list: from here on Dan is the only one on the staff. He may drop
  // boxes as an Ambassador, so what stops him is his seat.
  set_meta("poker_roles", "{\"" + kDan + "\":\"ambassador\"}");
  EXPECT_EQ(refusal_of(ask(home_casino, kDan, ToServer(ts::DropPrize{1, 100, std::nullopt}))), kOwnTable);
  EXPECT_FALSE(room.prize_box);
  EXPECT_EQ(spent(kDan), "(none)");
}

TEST_F(StaffOpsTest, ABoxWhoseActDoesNotLandComesOffTheTableAgain) {
  name_staff();
  poker::Room& room = table(home_casino);
  FaultInjector faults(db);
  // Grows by 10 with each box that lands. Even 300 landings would spend just 3,000, below the
  // 5,000 an Ambassador has without any rake, so the allowance never causes a refusal here.
  std::uint64_t spent_so_far = 0;
  for (std::uint64_t at = 1; another_point(at); ++at) {
    SCOPED_TRACE(at);
    sender.sent.clear();
    // A box that landed in the round before would otherwise make this drop fail for the wrong
    // reason.
    room.prize_box.reset();
    faults.fail_at(at);
    const Reply r = ask(home_casino, kCat, ToServer(ts::DropPrize{1, 10, std::nullopt}));
    faults.off();
    // On the table, charged and logged together, or none of them.
    const bool landed = said(r) == "ok";
    if (landed) spent_so_far += 10;
    EXPECT_EQ(room.prize_box.has_value(), landed);
    EXPECT_EQ(spent(kCat), spent_so_far == 0 ? "(none)" : std::to_string(spent_so_far));
    // Each landing spends 10 chips and writes one entry, so 30 spent means 3 entries.
    EXPECT_EQ(logged().size(), spent_so_far / 10);
    if (!landed) {
      // A refused drop must not have told anyone of a box that is gone again.
      EXPECT_TRUE(sender.sent.empty());
    }
    if (!faults.fired()) {
      EXPECT_TRUE(landed) << said(r);
      break;
    }
    ASSERT_LT(at, 300u);
  }
}

TEST(StaffWords, AllowancesAndGiftWords) {
  // Without a role there is no allowance, however high the rake.
  EXPECT_EQ(staff_ops::allowance(std::nullopt, 7'000'000), 0u);
  // With no rake the roles still have 5,000 and 25,000 a day. At 700,000 the result is the share
  // of the rake alone, without those sums added on top.
  EXPECT_EQ(staff_ops::allowance(GmRole::ambassador, 0), 5'000u);
  EXPECT_EQ(staff_ops::allowance(GmRole::ambassador, 700'000), 25'000u);
  EXPECT_EQ(staff_ops::allowance(GmRole::game_master, 0), 25'000u);
  EXPECT_EQ(staff_ops::allowance(GmRole::game_master, 700'000), 100'000u);
  EXPECT_EQ(staff_ops::gift_words(0, "Aurora"), "the Aurora look");
  // With chips the words begin with " and", ready to follow the amount; without chips they stand
  // on their own.
  EXPECT_EQ(staff_ops::gift_words(5, "Aurora"), " and the Aurora look");
  EXPECT_EQ(staff_ops::spent_key(19'000, "uid"), "poker_spent:19000:uid");
}

}  // namespace
}  // namespace qev::casino::testing
