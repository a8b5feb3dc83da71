// The reference rounds of fixtures/rounds.inc (written by
// fixtures/rounds.py from the rules alone) and the text form that the tests
// build from their outcomes to compare with them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "poker/casino/round.hpp"
#include "poker/fair.hpp"
#include "reference.hpp"

namespace qev::poker::casino::testing {

using poker::testing::parse_params;
using poker::testing::Reference;

// {game, parameters of the round, the round as text}
inline constexpr Reference kReferences[] = {
#include "fixtures/rounds.inc"
};

// The reference rounds of one game.
inline std::vector<Reference> references(std::string_view game) { return poker::testing::select(kReferences, game); }

// A card of rank r (0 Two .. 12 Ace) in clubs, or in another suit.
inline Card card(unsigned rank, unsigned suit = 0) { return *Card::new_(rank, suit); }
// These use the rank scale of card, which starts with 0 for a Two, so a Ten is 8.
inline constexpr unsigned kTen = 8, kKing = 11, kAce = 12;
// The rank of pip value v (2..9).
inline constexpr unsigned pips(unsigned v) { return v - 2; }

// A feature by its wire name.
inline records::Feature feature_named(std::string_view name) {
  // The name must be a known one: value() is called on the result without a check.
  return records::from_name<records::Feature>(name).value();
}

// A missing key makes at() throw, and text that doesn't start with a number makes stoull throw, so
// a bad reference fails its test instead of counting as 0.
inline std::uint64_t number(const std::map<std::string, std::string>& p, const std::string& key) {
  return std::stoull(p.at(key));
}

// Reads a list such as "3,14" into 3 and 14; an empty text gives an empty list.
inline std::vector<std::uint64_t> numbers(std::string_view list) {
  std::vector<std::uint64_t> out;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    // Without a comma, find returns npos and substr takes the whole rest. An empty entry, as in
    // "1,,2", makes stoull throw.
    out.push_back(std::stoull(std::string(list.substr(0, comma))));
    // After the last number the view is set to empty, which ends the loop; adding 1 to npos would
    // wrap to 0 and read the same number for ever.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return out;
}

// The test seeds of the reference rounds: house test_seed(1), client
// test_seed(2).
inline FairStream stream_for(CasinoGame game, std::uint64_t nonce) {
  // With the seeds fixed, a game and a nonce are enough to get the same round again.
  return round_stream(fair::test_seed(1), fair::test_seed(2), game, nonce);
}

// Flags are written as 1 or 0 in the references, where fmt would print true or false.
inline const char* bit(bool b) { return b ? "1" : "0"; }

template <class R>
std::string joined(const R& range, std::string_view sep = ",") {
  // An empty range gives an empty text. Lists inside lists need another separator than the outer
  // one, such as ";" between domino hands.
  return fmt::format("{}", fmt::join(range, sep));
}

inline std::string codes(const std::vector<Card>& cards) {
  std::vector<unsigned> out;
  // The numeric code is taken out of each card, so the text shows numbers and not ranks and suits.
  for (Card c : cards) out.push_back(c.code);
  return joined(out);
}

inline std::string digits(const Grid15& grid) {
  std::string out;
  // One character per cell, so the text needs no separators: symbol 10 is 'a' and 11 is 'b'. A
  // symbol has to be at most 11 to stay within the string.
  for (std::uint8_t s : grid) out += "0123456789ab"[s];
  return out;
}

inline std::string line_wins(const std::vector<LineWin>& wins) {
  std::vector<std::string> out;
  for (const LineWin& w : wins) out.push_back(fmt::format("{}:{}:{}:{}", w.symbol, w.count, w.ways, w.pay));
  return joined(out);
}

inline std::string pick_tiles(const std::vector<PickTile>& tiles) {
  std::vector<std::string> out;
  for (const PickTile& t : tiles) {
    // Chips and gold carry their prize and the other kinds are a bare letter, so chips of 50, a
    // life and a bust read "C50.L.B".
    switch (t.kind) {
      case PickTile::Kind::chips: out.push_back(fmt::format("C{}", t.prize)); break;
      case PickTile::Kind::gold: out.push_back(fmt::format("G{}", t.prize)); break;
      case PickTile::Kind::life: out.push_back("L"); break;
      case PickTile::Kind::saved: out.push_back("S"); break;
      case PickTile::Kind::busted: out.push_back("B"); break;
    }
  }
  return joined(out, ".");
}

inline std::string door_steps(const std::vector<rowgame::Door>& doors, bool done) {
  // Indexed by the value of DoorTile, so the letters have to stay in that enum's order.
  static constexpr char kTile[] = {'p', 'l', 'd'};
  std::vector<std::string> out;
  for (const rowgame::Door& d : doors) {
    // First comes the tile met, with its prize or with s or x for a danger, then a slash and the
    // tiles behind the other doors. A prize of 40 beside two dangers reads "p40/dd"; a danger that
    // wasn't saved, beside two prizes, reads "dx/pp".
    std::string t(1, kTile[static_cast<int>(d.met)]);
    if (d.met == rowgame::DoorTile::prize) t += std::to_string(d.prize);
    if (d.met == rowgame::DoorTile::danger) t += d.saved ? 's' : 'x';
    t += '/';
    for (rowgame::DoorTile o : d.others) t += kTile[static_cast<int>(o)];
    out.push_back(t);
  }
  return joined(out, ".") + ";done=" + bit(done);
}

inline std::string saved_or_lost(bool saved) { return saved ? "s" : "x"; }

// The record of a Reel Row bonus game.
inline std::string row_game_text(const RowGame& game) {
  using namespace rowgame;
  std::vector<std::string> out;
  // The case numbers are positions in the RowGame variant. If its order changes, std::get throws
  // for a case that no longer matches, but the key list in row_bonus_text would give a wrong name
  // without any error, so change both together.
  switch (game.index()) {
    case 0: {
      const auto& g = std::get<Ladder>(game);
      // A cleared rung is "c" and its prize, with "+" if a life was found; the others are s or x.
      // A rung of 50 with a life, then a loss, reads "c50+.x".
      for (const Rung& r : g.rungs)
        out.push_back(r.cleared ? fmt::format("c{}{}", r.prize, r.life_found ? "+" : "") : saved_or_lost(r.saved));
      return joined(out, ".") + ";top=" + bit(g.top);
    }
    // This game and the one in case 6 share door_steps; the chest here and the mask there fill its
    // "done" flag.
    case 1: return door_steps(std::get<Dive>(game).depths, std::get<Dive>(game).chest);
    case 2: return fmt::format("x100={}", std::get<Cargo>(game).x100);
    case 3:
      for (const Grab& g : std::get<Claw>(game).grabs)
        out.push_back(g.extra ? std::string("e") : fmt::format("{}:{}", g.band, g.prize));
      return joined(out, ".");
    case 4: return pick_tiles(std::get<Mine>(game).picks) + ";finale=" + bit(std::get<Mine>(game).finale);
    case 5:
      for (const Ball& b : std::get<Drop>(game).balls) out.push_back(fmt::format("{}:{}:{}", b.path, b.bin, b.prize));
      return joined(out, ".");
    case 6: return door_steps(std::get<Tomb>(game).chambers, std::get<Tomb>(game).mask);
    case 7:
      // A catch has a band and a prize. What is neither a catch nor a life is written as s or x.
      for (const Cast& c : std::get<Fishing>(game).casts) {
        if (c.kind == Cast::Kind::catch_)
          out.push_back(fmt::format("c{}:{}", c.band, c.prize));
        else if (c.kind == Cast::Kind::life)
          out.push_back("l");
        else
          out.push_back(saved_or_lost(c.saved));
      }
      return joined(out, ".");
    case 8:
      for (const Jar& j : std::get<Potion>(game).jars)
        out.push_back(fmt::format("{}{}:{}", j.colour, j.herb, j.prize));
      return joined(out, ".");
    case 9: {
      const auto& g = std::get<Match>(game);
      // The opened entries are joined without a separator, unlike the other lists here.
      return fmt::format("{};treasure={};egg={}", joined(g.opened, ""), g.treasure, bit(g.egg));
    }
    case 10: {
      const auto& g = std::get<Cups>(game);
      for (const Cup& c : g.rounds)
        out.push_back(c.poured ? fmt::format("p{}", c.prize) : fmt::format("s{}{}", c.side, saved_or_lost(c.saved)));
      return joined(out, ".") + ";finale=" + bit(g.finale);
    }
    // Takes index 11, the last of the twelve games; the switch then returns on each path. Tiers
    // show a multiplier where the ladder shows a prize.
    default: {
      const auto& g = std::get<Tower>(game);
      for (const TowerTier& t : g.tiers)
        out.push_back(t.cleared ? fmt::format("c{}{}", t.multiplier, t.life_found ? "+" : "")
                                : saved_or_lost(t.saved));
      return joined(out, ".") + fmt::format(";tower={}", g.tower);
    }
  }
}

inline std::string row_bonus_text(const std::optional<RowBonus>& bonus) {
  // In the order of the variant's alternatives, as bonus->game.index() picks the name.
  static constexpr const char* kKeys[] = {"ladder", "dive",    "cargo",  "claw",  "mine", "drop",
                                          "tomb",   "fishing", "potion", "match", "cups", "tower"};
  if (!bonus) return "-";
  return fmt::format("{}:{}:won={}:times={}:top={}", kKeys[bonus->game.index()], row_game_text(bonus->game),
                     bonus->won, bonus->times, bonus->top);
}

// Runs `text_of` on every reference round of `game` and compares.
template <class F>
void expect_references(std::string_view game, F text_of) {
  const auto refs = references(game);
  // Stops here if the name matches no reference; otherwise the loop would run zero times and the
  // test would pass without comparing anything.
  ASSERT_FALSE(refs.empty()) << game;
  for (const Reference& r : refs) {
    SCOPED_TRACE(std::string(r.params));
    // EXPECT and not ASSERT, so one differing round doesn't hide the rest; the trace above names
    // its parameters.
    EXPECT_EQ(text_of(parse_params(r.params)), r.value);
  }
}

}  // namespace qev::poker::casino::testing
