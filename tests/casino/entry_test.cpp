/*
 * Checks the casino's entry point from a member's request to its reply: the client level each kind
 * of request needs, how chips are written out, and the Bonfire's view and early lighting. Requests
 * go through handle() with the member's id and level, and the reply is read as a refusal's message
 * or a Bonfire view. No Bonfire exists until a request is let through, so the tests look at
 * casino.state.bonfire to see that a refusal left it unopened.
 */
#include "casino/entry.hpp"

#include "casino/bonfire.hpp"
#include "casino/ledger/txn.hpp"
#include "fixture.hpp"
#include "proto/requests/index_of.hpp"
#include "proto/requests/poker/to_server.hpp"

namespace qev::casino::testing {
namespace {

namespace ts = requests::to_server;
using requests::ToServer;

// level_gate takes the request's position in the ToServer variant, so the tests name types and
// stay right when the variant is reordered.
template <class T>
constexpr std::size_t op = requests::index_of<ToServer, T>;

TEST(LevelGate, EachGameOfTablesAndTheBonfireWantTheirLevel) {
  struct Case {
    std::size_t op;
    std::uint8_t least;
    std::string_view refusal;
  } cases[] = {
      {op<ts::BjTables>, 12, "blackjack tables need a newer Qev"},
      {op<ts::BjNew>, 12, "blackjack tables need a newer Qev"},
      {op<ts::DomTables>, 15, "dominó tables need a newer Qev"},
      {op<ts::DomNew>, 15, "dominó tables need a newer Qev"},
      {op<ts::CrapsThrow>, 12, "craps tables need a newer Qev"},
      {op<ts::BacBets>, 12, "baccarat tables need a newer Qev"},
      {op<ts::RlTables>, 13, "roulette tables need a newer Qev"},
      {op<ts::RlBot>, 13, "roulette tables need a newer Qev"},
      {op<ts::Bonfire>, 12, "the Bonfire needs a newer Qev"},
      {op<ts::BonfireLight>, 12, "the Bonfire needs a newer Qev"},
      {op<ts::GameEmote>, 12, "emotes at the casino's tables need a newer Qev"},
      {op<ts::CasinoChat>, 13, "the casino's chat needs a newer Qev"},
      {op<ts::CasinoChatDelete>, 13, "the casino's chat needs a newer Qev"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // Both sides of the limit are tried: for BjTables, level 11 is refused and level 12 passes.
    EXPECT_EQ(level_gate(c.op, c.least - 1), c.refusal);
    EXPECT_EQ(level_gate(c.op, c.least), std::nullopt);
  }
  // Poker, tournaments, the casino's own games and the staff have no gate.
  for (std::size_t o : {op<ts::Lobby>, op<ts::Ratings>, op<ts::Casino>, op<ts::GmCertAsk>, op<ts::GmProof>}) {
    EXPECT_EQ(level_gate(o, 11), std::nullopt);
  }
}

TEST(ChipsText, ACommaBetweenEachGroupOfThree) {
  // A full first group gets no comma before it, as in 100,000, and the largest 64-bit value starts
  // with a group of two.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0"},           {100, "100"},           {999, "999"},
      {1'000, "1,000"},   {100'000, "100,000"},   {1'000'000, "1,000,000"},
      {10'000'000, "10,000,000"}, {~0ull, "18,446,744,073,709,551,615"}};
  for (const auto& [chips, text] : cases) EXPECT_EQ(chips_text(chips), text);
}

class EntryTest : public CasinoTest {
 protected:
  Reply ask(const ToServer& req, std::uint8_t level, const std::string& uid = kAnn) {
    return handle(casino, Asker{uid, false, level, service_ms(), false, display_name(db, uid)}, req);
  }
  static std::string refusal_of(const Reply& r) {
    const auto* refusal = std::get_if<Refusal>(&r);
    return refusal ? refusal->message : "(no refusal)";
  }
  // The pointer leads into the reply passed in, so callers keep the Reply in a named variable for
  // as long as they read the view. Null means some other reply.
  const poker::BonfireView* view_of(const Reply& r) {
    const auto* msg = std::get_if<poker::PokerMsg>(&r);
    const auto* bonfire = msg ? get_if<poker::msg::Bonfire>(msg) : nullptr;
    return bonfire ? &bonfire->view : nullptr;
  }
  void feed(const std::string& uid, const std::string& name, std::uint64_t wagered) {
    ledger::Txn txn(db, casino.held_of());
    ASSERT_TRUE(bonfire::feed(casino, txn, uid, name, wagered).ok());
    ASSERT_TRUE(txn.commit().ok());
  }
};

TEST_F(EntryTest, ARefusedGateOpensNothing) {
  EXPECT_EQ(refusal_of(ask(ToServer(ts::RlTables{}), 12)), "roulette tables need a newer Qev");
  EXPECT_EQ(refusal_of(ask(ToServer(ts::Bonfire{}), 11)), "the Bonfire needs a newer Qev");
  EXPECT_FALSE(casino.state.bonfire.has_value());
}

TEST_F(EntryTest, TheBonfireAsAMemberSeesIt) {
  const Reply first = ask(ToServer(ts::Bonfire{}), 12);
  const poker::BonfireView* v = view_of(first);
  ASSERT_NE(v, nullptr) << refusal_of(first);
  EXPECT_EQ(v->round, 1u);
  EXPECT_EQ(v->my_embers, 0u);
  EXPECT_EQ(v->ms_left, 86'400'000u);
  EXPECT_EQ(v->last, std::nullopt);
  EXPECT_FALSE(v->can_light);
  EXPECT_EQ(v->commit, poker::fair::commit(casino.state.bonfire->seed));

  // Twelve members; two with the same embers are listed by name.
  for (int i = 0; i < 12; ++i) {
    // Member i has wagered 100 * i and holds i + 1 embers, so a wager of 0 still counts for one
    // and the twelve hold 1 + 2 + ... + 12 = 78. Names run backwards from z: the last member, with
    // 12 embers, is o, and the one before, with 11, is p.
    feed(std::string(1, static_cast<char>('a' + i)) + kAnn, std::string(1, static_cast<char>('z' - i)), 100 * i);
  }
  feed(kBob, "Bo", 1'000);  // 11 embers, as many as the tenth member
  clock.advance(std::chrono::milliseconds(90'000'000));
  const Reply later = ask(ToServer(ts::Bonfire{}), 12, kBob);
  v = view_of(later);
  ASSERT_NE(v, nullptr);
  // The clock is now an hour past the round's 86,400,000 ms, and the time left stops at 0 rather
  // than wrapping. Asking does not light the Bonfire, so the embers are still there.
  EXPECT_EQ(v->ms_left, 0u);
  EXPECT_EQ(v->my_embers, 11u);
  EXPECT_EQ(v->entrants, 13u);
  EXPECT_EQ(v->total_embers, 78u + 11u);
  // Thirteen entered but ten are listed, which leaves out the members with 1, 2 and 3 embers.
  ASSERT_EQ(v->top.size(), 10u);
  EXPECT_EQ(v->top[0], (std::pair<std::string, std::uint64_t>{"o", 12}));
  EXPECT_EQ(v->top[1], (std::pair<std::string, std::uint64_t>{"Bo", 11}));
  EXPECT_EQ(v->top[2], (std::pair<std::string, std::uint64_t>{"p", 11}));
}

TEST_F(EntryTest, OnlyTheOwnerOfTheGameAndGameMastersLightItEarly) {
  staff.remember(kBob, CertEntry{false, records::GmRole::ambassador, kNow + 1'000'000});
  staff.remember(kCat, CertEntry{false, records::GmRole::game_master, kNow + 1'000'000});
  staff.remember(kDan, CertEntry{true, std::nullopt, kNow + 1'000'000});
  EXPECT_EQ(refusal_of(ask(ToServer(ts::BonfireLight{}), 12, kBob)),
            "only the game's owner and Game Masters light the Bonfire early: it lights itself when its time comes");
  EXPECT_FALSE(casino.state.bonfire.has_value());
  const Reply lit = ask(ToServer(ts::BonfireLight{}), 12, kCat);
  const poker::BonfireView* v = view_of(lit);
  ASSERT_NE(v, nullptr) << refusal_of(lit);
  // Lighting ends round 1, which nobody had fed, and the reply already shows round 2.
  EXPECT_EQ(v->round, 2u);
  ASSERT_TRUE(v->last.has_value());
  EXPECT_EQ(v->last->round, 1u);
  EXPECT_TRUE(v->can_light);
  EXPECT_EQ(sender.of<poker::msg::BonfireLit>().size(), 1u);
  EXPECT_EQ(sender.sent.back().least, 12u);
  const Reply owner_lit = ask(ToServer(ts::BonfireLight{}), 12, kDan);
  const poker::BonfireView* owner = view_of(owner_lit);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->round, 3u);
}

}  // namespace
}  // namespace qev::casino::testing
