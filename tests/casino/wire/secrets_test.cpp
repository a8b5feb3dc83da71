// What the writers and the per-level copies guarantee about secrets: a view
// is built for its viewer by the rooms, and nothing on the way to the wire
// adds to it. No copy for a level carries a card or a 32-byte value that the
// message did not; a view holds a commitment where the seed is not yet
// revealed; a table round in play shows the dealer's up card alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>

#include "casino/wire/encode.hpp"
#include "casino/wire/levels.hpp"
#include "poker/casino/bjtable.hpp"
#include "poker/fair.hpp"

namespace qev::casino {
namespace secrets_test {
namespace {

using poker::Card;
using poker::PokerMsg;
namespace msg = poker::msg;

// Every card text and every 64-digit hex text in `json`, counted.
std::map<std::string, int> secrets_in(const std::string& json) {
  static const std::regex kSecret(R"re("([2-9TJQKA][cdhs]|[0-9a-f]{64})")re");
  std::map<std::string, int> out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kSecret); it != std::sregex_iterator(); ++it) {
    ++out[(*it)[1]];
  }
  return out;
}

bool within(const std::map<std::string, int>& part, const std::map<std::string, int>& whole) {
  return std::all_of(part.begin(), part.end(), [&](const auto& kv) {
    const auto it = whole.find(kv.first);
    return it != whole.end() && it->second >= kv.second;
  });
}

poker::Bytes32 bytes(std::uint8_t fill) {
  poker::Bytes32 b;
  b.fill(fill);
  return b;
}

TEST(WireSecrets, NoLevelsCopyCarriesACardOrSeedTheMessageDoesNot) {
  poker::TableView table;
  poker::SeatView me, other;
  me.cards = {Card{50}, Card{51}};  // the viewer's own
  other.bot = poker::Level::hard;   // rewritten below 14: the copy differs
  other.name = "Ks";                // a name that looks like a card is still the name
  table.seats = {me, other};
  table.board = {Card{0}, Card{1}, Card{2}};
  poker::HandHistory history;
  history.events = {poker::event::Dealt{0, {Card{8}, Card{9}}}, poker::event::Mucked{1}};
  history.commit = bytes(0xaa);
  history.dealer = bytes(0xbb);
  const PokerMsg messages[] = {
      msg::Snapshot{table},
      msg::Event{1, 2, poker::GameEvent{poker::event::Dealt{0, {Card{48}, Card{49}}}}},
      msg::Reveal{1, 2, bytes(0xcc), {Card{3}, std::nullopt, std::nullopt, Card{7}}},
      msg::History{1, history},
      msg::Shuffle{1, 3, bytes(0xdd), 1200},
      msg::Emote{1, 0, "e:aces"},
  };
  for (const PokerMsg& m : messages) {
    SCOPED_TRACE(poker::tag_of(m));
    const auto whole = secrets_in(encode(m).text);
    LevelForms forms(m);
    for (std::uint8_t level = 10; level <= 16; ++level) {
      if (const auto form = forms.for_level(level)) {
        EXPECT_TRUE(within(secrets_in(form->text), whole)) << int(level) << ": " << form->text;
      }
    }
  }
}

TEST(WireSecrets, ViewsBeforeARevealHoldTheCommitmentOnly) {
  poker::BonfireView bonfire;
  bonfire.commit = bytes(0x11);
  poker::CasinoOverview casino;
  casino.commit = bytes(0x22);
  poker::BjView bj;
  bj.commit = bytes(0x33);
  poker::DomView dom;
  dom.commit = bytes(0x44);
  for (const std::string& text :
       {json::to_json(bonfire), json::to_json(casino), json::to_json(bj), json::to_json(dom)}) {
    SCOPED_TRACE(text);
    // One 32-byte value, under "commit"; no member names a seed.
    EXPECT_EQ(secrets_in(text).size(), 1u);
    EXPECT_NE(text.find(R"("commit":")"), std::string::npos);
    for (const char* seed : {R"("seed")", R"("server_seed")", R"("house")", R"("dealer":")"}) {
      EXPECT_EQ(text.find(seed), std::string::npos) << seed;
    }
  }
}

TEST(WireSecrets, ABlackjackTableInPlayShowsTheUpCardAlone) {
  // A round whose deal leaves it open (no natural and no Ace up needs no
  // answer here: any open round will do).
  for (std::uint8_t k = 0; k < 64; ++k) {
    poker::Seed seed{};
    seed[0] = k;
    const poker::casino::bjtable::BjTable round = poker::casino::bjtable::deal({{0, 100}, {3, 200}}, poker::FairStream(seed));
    const poker::casino::bjtable::View view = poker::casino::bjtable::view(round);
    if (!view.hole_hidden) continue;
    poker::BjView v;
    v.round = view;
    const std::string text = json::to_json(v);
    const auto dealer = text.find(R"("dealer":[")");
    ASSERT_NE(dealer, std::string::npos);
    EXPECT_EQ(text.substr(dealer + 13, 2), "\"]") << text;  // one two-character card, then the list ends
    return;
  }
  FAIL() << "no seed dealt an open round";
}

}  // namespace
}  // namespace secrets_test
}  // namespace qev::casino
